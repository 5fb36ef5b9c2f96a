// The device-name rule.
#include "desktop/shell/device_labels.h"

namespace tobri::desktop {

bool device_labels_allowed(std::string_view origin, std::string_view app_origin) {
  return !app_origin.empty() && origin == app_origin;
}

}  // namespace tobri::desktop
