// Start-up error dialogs.
#include "desktop/startup_error.h"

#include "framework/dialogs.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {
// Puts a start-up error before the user, through the app's dialogs or, without an app, through the
// framework directly. If no dialog can be shown, the log line records that failure but not the
// message itself.
constexpr std::string_view kNativeLog = "tobri_desktop_lib::native";
}

void show_startup_error(const fw::AppHandle& app, const std::string& message) {
  fw::MessageDialog dialog;
  dialog.title = kStartupErrorTitle;
  dialog.message = message;
  dialog.kind = fw::MessageKind::Error;
  if (!app.dialogs().show_message(dialog)) log::error(kNativeLog, "could not show error dialog");
}

void show_startup_error(const std::string& message) {
  if (!fw::show_startup_message(kStartupErrorTitle, message)) log::error(kNativeLog, "could not show error dialog");
}

}  // namespace tobri::desktop
