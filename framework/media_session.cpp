// The media sessions' shared helpers, and the provider through the backend's hook.
#include "framework/media_session.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/app.h"
#include "framework/app_core.h"
#include "framework/backend.h"

namespace tobri::fw {

std::string_view media_action_variant_name(MediaAction action) {
  switch (action) {
    case MediaAction::PlayPause: return "PlayPause";
    case MediaAction::Next: return "Next";
    case MediaAction::Previous: return "Previous";
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers can warn
  // when a new action is not handled.
  return "PlayPause";
}

Size fit_to_box(uint32_t width, uint32_t height, uint32_t box) {
  if ((width <= box && height <= box) || width == 0 || height == 0) return Size{width, height};
  // For 1000 × 500 in a box of 256 the factor is 0.256, which gives 256 × 128.
  const double f = static_cast<double>(box) / static_cast<double>(std::max(width, height));
  auto side = [f](uint32_t v) {
    const double scaled = std::round(static_cast<double>(v) * f);
    const double held = std::clamp(scaled, 0.0, static_cast<double>(std::numeric_limits<uint32_t>::max()));
    // A very thin picture keeps one pixel: 1000 × 1 in a box of 256 scales to 0.256, which rounds
    // to 0.
    return std::max<uint32_t>(static_cast<uint32_t>(held), 1);
  };
  return Size{side(width), side(height)};
}

Result<std::shared_ptr<MediaSessions>> AppCore::media_sessions() {
  // Held over both the check and the backend call, so that no exclusive holder of this mutex can
  // come between them.
  std::shared_lock lock(desktop_mutex_);
  if (shut_down_) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
  return backend_->media_sessions_impl();
}

Result<std::shared_ptr<MediaSessions>> AppHandle::media_sessions() const { return core_->media_sessions(); }

}  // namespace tobri::fw
