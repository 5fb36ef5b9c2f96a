// The appearance's set-up.
#include "desktop/appearance/appearance.h"

#include "desktop/appearance/commands.h"

namespace tobri::desktop {

// Publishes the shared state before handing out the command rows; a failed publication therefore
// returns its error and no rows.
fw::Result<CommandRows> register_appearance(fw::AppHandle& app, const std::shared_ptr<core::Core>& core) {
  if (auto published = publish_appearance(app, core); !published) return unexpected(std::move(published).error());
  return appearance_commands();
}

}  // namespace tobri::desktop
