// The configuration context.
#include "desktop/context.h"

#include "desktop/updater/updater.h"

namespace tobri::desktop {

// Derives only the updater section, from the version that the struct's default initializers have
// already set.
AppContext build_app_context() {
  AppContext context;
  context.updater = updater_config(context.version);
  return context;
}

}  // namespace tobri::desktop
