// The frame navigation guard on window `main`: a frame's document that is
// not under one of the backend's slot origins is refused and logged. On the
// GTK backend the web view refuses it before it shows; the headless
// backend's pages run in an outside browser, where the pages' own policy
// (frame-src of the 16 origins) and the frame file server are what holds.
#include "desktop/plugins/guard.h"

#include "desktop/plugins/plugins.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

constexpr std::string_view kGuardLog = "tobri_desktop_lib::plugins::guard";

}  // namespace

bool frame_navigation_allowed(std::string_view uri, const std::vector<std::string>& origins) {
  for (const std::string& origin : origins) {
    if (uri.size() > origin.size() && uri.substr(0, origin.size()) == origin && uri[origin.size()] == '/') return true;
  }
  return false;
}

void install_frame_guard(fw::AppHandle& app) {
  std::vector<std::string> schemes;
  for (int slot = 0; slot < kFrameSlots; ++slot) schemes.push_back(frame_scheme_name(slot));
  std::vector<std::string> origins = app.scheme_origins(schemes);
  const std::optional<fw::Window> main = app.window("main");
  if (!main) {
    log::error(kGuardLog, "plugin navigation guard: {}", "window `main` not found");
    return;
  }
  auto guard = [origins = std::move(origins)](const std::string& uri) {
    if (frame_navigation_allowed(uri, origins)) return true;
    log::warn(kGuardLog, "blocked a frame navigation to {}", uri);
    return false;
  };
  if (auto set = main->set_frame_guard(std::move(guard)); !set) {
    log::error(kGuardLog, "plugin navigation guard: {}", set.error().message);
  }
}

}  // namespace tobri::desktop
