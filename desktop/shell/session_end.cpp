// Following the end of the desktop session.
#include "desktop/shell/session_end.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "desktop/shell/shutdown.h"
#include "framework/log.h"
#include "framework/session_end.h"

namespace tobri::desktop {
namespace {

constexpr std::string_view kHooksLog = "tobri_desktop_lib::shutdown::hooks";

// Once the session's end is announced the system waits for the app only so
// long; the page and the quit watchdog normally flush well before.
void save_before_the_end(const fw::AppHandle& app) {
  const auto until = std::chrono::steady_clock::now() + kSessionEndWait;
  while (!quit_sequence().flushed() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (quit_sequence().flushed()) return;
  log::warn(kHooksLog, "UI did not save before the session ended");
  quit_sequence().set_quitting();
  quit_sequence().flush_data(app);
  app.exit(0);
}

}  // namespace

void watch_session_end(const fw::AppHandle& app) {
  auto waiting = std::make_shared<std::once_flag>();
  app.listen(fw::kSessionEndingEvent, [app, waiting](const fw::Json&) {
    request_quit(app, QuitReason::Session);
    std::call_once(*waiting, [&] {
      try {
        std::thread([app] { save_before_the_end(app); }).detach();
      } catch (const std::system_error& e) {
        // The quit watchdog still ends the process.
        log::error(kHooksLog, "could not wait for the save at the session's end: {}", e.what());
      }
    });
  });
}

}  // namespace tobri::desktop
