// The GTK backend's media sessions: the MPRIS players on the session bus.
#include <future>
#include <mutex>

#include "framework/gtk/gtk_backend.h"
#include "framework/gtk/mpris_sessions.h"

namespace tobri::fw::gtk {

Result<std::shared_ptr<MediaSessions>> GtkBackend::media_sessions_impl() {
  // One connection for the process, made when the media worker first asks.
  static std::mutex mutex;
  static std::shared_ptr<MprisSessions> sessions;
  std::lock_guard lock(mutex);
  if (sessions) return std::shared_ptr<MediaSessions>(sessions);
  MprisOptions options;
  AppHandle app = host().app();
  options.now_ms = [time = app.time()] { return time->now_ms(); };
  options.own_app_id = app.config().identifier;
  options.on_main = [this](std::function<void()> work) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    // Work dropped unrun (the loop has closed) breaks the promise: the wait ends too.
    if (!later([work = std::move(work), done] {
          work();
          done->set_value();
        })) {
      return;
    }
    finished.wait();
  };
  options.window_titles = [this] {
    auto windows = desktop_.titled_windows();
    return windows ? std::move(*windows) : std::vector<TitledWindow>{};
  };
  auto connected = MprisSessions::connect(std::move(options));
  if (!connected) return unexpected(connected.error());
  sessions = *connected;
  return std::shared_ptr<MediaSessions>(sessions);
}

}  // namespace tobri::fw::gtk
