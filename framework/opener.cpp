// The opener's shared rules (a URL has a scheme, a path is absolute) and the
// road to the backend's main-thread hooks.
#include "framework/opener.h"

#include <fmt/format.h>

#include "framework/app_core.h"

namespace tobri::fw {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A scheme ("letter (letter | digit | + - .)* :") and no space or control
// character anywhere.
bool looks_like_url(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || !is_ascii_letter(text[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!is_ascii_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  return true;
}

}  // namespace

// --- AppCore ---------------------------------------------------------------------------------

Status AppCore::open_url(const std::string& url) {
  if (!looks_like_url(url)) return fail(ErrorCode::Other, fmt::format("`{}` is not a URL", url));
  return call_on_main<Ok>([this, &url]() -> Status {
    if (shut_down_) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
    return backend_->open_url_impl(url);
  });
}

Status AppCore::open_path(const std::filesystem::path& path) {
  if (!path.is_absolute()) {
    return fail(ErrorCode::Other, fmt::format("`{}` is not an absolute path", path.string()));
  }
  return call_on_main<Ok>([this, &path]() -> Status {
    if (shut_down_) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
    return backend_->open_path_impl(path);
  });
}

// --- handles ---------------------------------------------------------------------------------

Opener AppHandle::opener() const { return Opener(*this); }

Status Opener::open_url(const std::string& url) const { return app_.core().open_url(url); }
Status Opener::open_path(const std::filesystem::path& path) const { return app_.core().open_path(path); }

}  // namespace tobri::fw
