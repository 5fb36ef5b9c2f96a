// The headless backend's facilities: dialogs answered from the scripted
// answers (a message also goes to standard error, so a start-up error shows in
// a terminal), notifications, the clipboard and the opener kept as records for
// the control interface. Nothing is shown.
#include <cstdio>

#include "framework/headless/headless_backend.h"

namespace tobri::fw::headless {

Result<std::size_t> HeadlessBackend::show_message_impl(const MessageDialog& dialog) {
  std::fputs(message_text(dialog.title, dialog.message).c_str(), stderr);
  std::fflush(stderr);
  return dialogs_.answer_message(dialog);
}

Result<PickedPaths> HeadlessBackend::pick_files_impl(const FileDialog& dialog) {
  return dialogs_.answer_files(dialog);
}

Status HeadlessBackend::notify_impl(const Notification& notification) {
  notifications_.record(notification);
  return Ok{};
}

Status HeadlessBackend::write_clipboard_text_impl(const std::string& text) {
  clipboard_.set(text);
  return Ok{};
}

Result<std::string> HeadlessBackend::read_clipboard_text_impl() { return clipboard_.get(); }

Status HeadlessBackend::open_url_impl(const std::string& url) {
  opened_.add_url(url);
  return Ok{};
}

Status HeadlessBackend::open_path_impl(const std::filesystem::path& path) {
  opened_.add_path(path.string());
  return Ok{};
}

}  // namespace tobri::fw::headless
