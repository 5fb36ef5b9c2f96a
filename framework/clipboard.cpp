// The clipboard's shared rules (UTF-8 in, text up to the first NUL out) and
// the road to the backend's main-thread hooks.
#include "framework/clipboard.h"

#include "core/base/text.h"
#include "framework/app_core.h"

namespace tobri::fw {

// --- AppCore ---------------------------------------------------------------------------------

Status AppCore::write_clipboard_text(const std::string& text) {
  // Checked on the calling thread before anything reaches the main thread. to_valid_utf8 replaces
  // ill-formed sequences, so text it changes was not UTF-8: "caf\xe9" is refused and the clipboard
  // keeps what it had.
  if (core::to_valid_utf8(text) != text) return fail(ErrorCode::Other, "the clipboard takes UTF-8 text");
  // The lambda may hold `text` by reference because call_on_main waits for its answer.
  return call_on_main<Ok>([this, &text]() -> Status {
    if (shut_down_) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
    return backend_->write_clipboard_text_impl(text);
  });
}

Result<std::string> AppCore::read_clipboard_text() {
  auto text = call_on_main<std::string>([this]() -> Result<std::string> {
    // Looked at on the main thread, since the loop may end while the call is still queued.
    if (shut_down_) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
    return backend_->read_clipboard_text_impl();
  });
  if (!text) return text;
  // Without a NUL, find gives npos and substr keeps the whole text.
  const auto nul = text->find('\0');
  return core::to_valid_utf8(std::string_view(*text).substr(0, nul));
}

// --- handles ---------------------------------------------------------------------------------

Clipboard AppHandle::clipboard() const { return Clipboard(*this); }

Status Clipboard::write_text(const std::string& text) const { return app_.core().write_clipboard_text(text); }
Result<std::string> Clipboard::read_text() const { return app_.core().read_clipboard_text(); }

}  // namespace tobri::fw
