// The quit sequence, run events and the one-time data flush.
#include "desktop/shutdown.h"

#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <system_error>
#include <thread>

#include "core/core_state.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {
// Ends the app in two stages: a quit request tells the pages and starts a watchdog thread, then a
// page's confirmation or the watchdog flushes the database and exits with code 0. Signals and the
// framework's exit requests enter through the same request. Two shared members hold this together:
// quitting_ lets one request through, and flush_once_ lets the flush run once, whichever path gets
// there first.
constexpr std::string_view kTarget = "tobri_desktop_lib::shutdown";
}  // namespace

const char* quit_reason_name(QuitReason reason) {
  switch (reason) {
    case QuitReason::User:
      return "User";
    case QuitReason::Session:
      return "Session";
    case QuitReason::Other:
      break;
  }
  return "Other";
}

std::chrono::milliseconds QuitSequence::watchdog_delay(QuitReason reason) {
  return std::chrono::milliseconds(reason == QuitReason::User ? 2500 : 1500);
}

QuitSequence& quit_sequence() {
  static QuitSequence sequence;
  return sequence;
}

void QuitSequence::request_quit(const fw::AppHandle& app, QuitReason reason) {
  // The exchange sets the flag and reads its old value in one step, so of two requests on
  // different threads only one goes on; a second SIGINT stops here.
  if (quitting_.exchange(true, std::memory_order_acq_rel)) return;
  log::info(kTarget, "shutting down ({})", quit_reason_name(reason));

  const bool goodbye = reason == QuitReason::User;
  // After a failed emit no confirmation can be counted on, so the flush and exit follow at once,
  // without a watchdog.
  if (auto sent = app.emit(kQuitRequestedEvent, fw::Json{{"goodbye", goodbye}}); !sent) {
    log::warn(kTarget, "emit {} failed: {}", kQuitRequestedEvent, sent.error().message);
    flush_and_exit(app);
    return;
  }
  try {
    std::thread([this, app, reason] { watchdog(app, reason); }).detach();
  } catch (const std::system_error& e) {
    // Without a watchdog nothing would end a process whose page never
    // answers: quit now rather than never.
    log::error(kTarget, "could not start the quit watchdog: {}", e.what());
    flush_and_exit(app);
  }
}

void QuitSequence::watchdog(const fw::AppHandle& app, QuitReason reason) {
  std::this_thread::sleep_for(watchdog_delay(reason));
  // A confirmation during the sleep has already flushed, and its own path does the exit.
  if (flushed()) return;
  log::warn(kTarget, "UI did not confirm quit in time; exiting");
  flush_and_exit(app);
}

void QuitSequence::flush_and_exit(const fw::AppHandle& app) {
  set_quitting();
  flush_data(app);
  app.exit(0);
}

void QuitSequence::confirm_quit(const fw::AppHandle& app) { flush_and_exit(app); }

void QuitSequence::flush_data(const fw::AppHandle& app) {
  // A second caller waits in call_once until the first flush is over, so a watchdog racing a
  // confirmation cannot exit in the middle of it.
  std::call_once(flush_once_, [&] {
    if (auto core = app.try_state<core::Core>()) {
      auto done = core->store->with([](core::store::Connection& db) -> core::Status {
        auto statement = db.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
        if (!statement) return core::fail(std::move(statement).error());
        auto row = statement->step();  // the row it answers is read and dropped
        if (!row) return core::fail(std::move(row).error());
        return Ok{};
      });
      if (done) {
        log::info(kTarget, "data flushed");
      } else {
        log::error(kTarget, "could not flush data: {}", done.error().display());
      }
    }
    // Set after a failed checkpoint too, because exit requests are held back until this is true: a
    // failed flush must not keep the app alive.
    flushed_.store(true, std::memory_order_release);
  });
}

void QuitSequence::before_update_exit(const fw::AppHandle& app) {
  // The agents stop here once they exist.
  flush_data(app);
}

void QuitSequence::on_run_event(const fw::AppHandle& app, const fw::RunEvent& event) {
  switch (event.kind) {
    case fw::RunEvent::Kind::Exit:
      // The agents stop here once they exist.
      flush_data(app);
      return;
    case fw::RunEvent::Kind::ExitRequested:
      if (flushed()) return;
      request_quit(app, QuitReason::Other);
      if (event.exit_code == fw::kRestartExitCode) return;
      // Holds the exit back, on repeated requests too, so the page has time to answer; a restart
      // has returned above.
      if (event.prevent) event.prevent();
      return;
    case fw::RunEvent::Kind::Ready:
      return;
  }
}

CommandResult shell_quit(CommandCall& call) {
  quit_sequence().confirm_quit(call.app());
  return Json(nullptr);
}

namespace {
sigset_t quit_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}
}  // namespace

void block_quit_signals() {
  const sigset_t set = quit_signals();
  // The mask covers the calling thread and the threads it starts later, so this must run before
  // other threads exist: one with SIGTERM unblocked could take it and end the process by the
  // default action.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

fw::Status watch_quit_signals(const fw::AppHandle& app) {
  try {
    std::thread([app] {
      pthread_setname_np(pthread_self(), "tobri-signals");
      const sigset_t set = quit_signals();
      while (true) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        request_quit(app, QuitReason::Other);
      }
    }).detach();
  } catch (const std::system_error& e) {
    return fw::fail(fw::ErrorCode::Io, e.what());
  }
  return Ok{};
}

}  // namespace tobri::desktop
