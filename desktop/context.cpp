// The configuration context.
#include "desktop/context.h"

namespace tobri::desktop {

AppContext build_app_context() { return AppContext{}; }

}  // namespace tobri::desktop
