// The opener's shared rules (a URL as the URL Standard reads it, a path is
// absolute) and the road to the backend's main-thread hooks.
#include "framework/opener.h"

#include <optional>

#include <fmt/format.h>

#include "framework/app_core.h"
#include "net/whatwg_url.h"

namespace tobri::fw {
namespace {

// The text the system's handler gets: the link as the URL Standard reads it,
// written back as the Standard writes it, which is also the form a page
// opener's scope matches (framework/acl.h), so a link the scope lets through
// is never refused here. That form starts with its scheme's letter, holds no
// control character and nothing outside ASCII, and keeps a space only inside
// an opaque path ("tel:+1 555"); the handler is started without a shell, the
// link as one argument. None for what the Standard reads as no URL, and for a
// text with a control character in it, which the Standard would drop or strip
// unseen ("java\nscript:").
std::optional<std::string> url_to_open(const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return std::nullopt;
  }
  const std::optional<net::WebUrl> parsed = net::parse_web_url(text);
  if (!parsed) return std::nullopt;
  return parsed->href();
}

}  // namespace

// --- AppCore ---------------------------------------------------------------------------------

Status AppCore::open_url(const std::string& url) {
  const std::optional<std::string> target = url_to_open(url);
  if (!target) return fail(ErrorCode::Other, fmt::format("`{}` is not a URL", url));
  return call_on_main<Ok>([this, &target]() -> Status {
    if (shut_down_) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
    return backend_->open_url_impl(*target);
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
