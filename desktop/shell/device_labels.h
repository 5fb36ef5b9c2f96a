// Media device names for the app's own pages: a page learns the names of the
// machine's microphones and speakers only when its origin may; the app's own
// origin may, the plug-in frames' origins (qx-0 … qx-15) and every other
// origin may not.
#pragma once

#include <string_view>

namespace tobri::desktop {

// Whether a page on `origin` may learn device names, the app's pages being
// served on `app_origin`. Origins compare exactly, scheme and host and port.
bool device_labels_allowed(std::string_view origin, std::string_view app_origin);

}  // namespace tobri::desktop
