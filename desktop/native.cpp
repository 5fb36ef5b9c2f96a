// Start-up error dialogs. Until the dialog facility exists the text goes to
// standard error.
#include "desktop/native.h"

#include <fmt/format.h>

namespace tobri::desktop {

void show_startup_error(const std::string& message) {
  fmt::print(stderr, "{}\n\n{}\n", kStartupErrorTitle, message);
}

}  // namespace tobri::desktop
