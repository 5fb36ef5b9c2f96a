// The quit sequence, run events and the one-time data flush.
#include "desktop/shell/shutdown.h"

#include <pthread.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "core/core_state.h"
#include "desktop/agents/agents.h"
#include "desktop/ipc/dispatch.h"
#include "desktop/music/music.h"
#include "desktop/plugins/plugins.h"
#include "desktop/shell/pins.h"
#include "desktop/shell/placement.h"
#include "framework/guarded.h"
#include "framework/log.h"
#include "framework/time.h"
#include "net/http_client.h"

namespace tobri::desktop {
namespace {
constexpr std::string_view kShutdownLog = "tobri_desktop_lib::shutdown";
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
  if (quitting_.exchange(true, std::memory_order_acq_rel)) return;
  // From the request, read before the quit is told of: a test clock advanced
  // once the quit shows ends the wait however late its thread starts.
  const fw::Instant deadline = app.time()->monotonic() + watchdog_delay(reason);
  log::info(kShutdownLog, "shutting down ({})", quit_reason_name(reason));
  // A start from now on would be handed to a process about to end.
  fw::refuse_later_starts(app);

  const bool goodbye = reason == QuitReason::User;
  {
    // Listed before the event goes: a page may answer at once.
    std::lock_guard lock(pages_mutex_);
    for (const auto& label : app.window_labels()) {
      if (label != kMainWindow && app.page_listens(label, kQuitRequestedEvent)) saving_.insert(label);
    }
  }
  if (auto sent = app.emit(kQuitRequestedEvent, fw::Json{{"goodbye", goodbye}}); !sent) {
    log::warn(kShutdownLog, "emit {} failed: {}", kQuitRequestedEvent, sent.error().message);
    flush_and_exit(app);
    return;
  }
  try {
    std::thread([this, app, deadline] {
      // A watchdog that fails would leave nothing to end the process.
      if (!fw::run_guarded(kShutdownLog, "the quit watchdog", [&] { watchdog(app, deadline); })) flush_and_exit(app);
    }).detach();
  } catch (const std::system_error& e) {
    // Without a watchdog nothing would end a process whose page never
    // answers: quit now rather than never.
    log::error(kShutdownLog, "could not start the quit watchdog: {}", e.what());
    flush_and_exit(app);
  }
}

void QuitSequence::watchdog(const fw::AppHandle& app, fw::Instant deadline) {
  app.time()->sleep_until(deadline);
  if (flushed()) return;
  log::warn(kShutdownLog, "UI did not confirm quit in time; exiting");
  flush_and_exit(app);
}

void QuitSequence::flush_and_exit(const fw::AppHandle& app) {
  set_quitting();
  end_outside_work();
  // While the pages can still hear it, each waiting caller learns its call stopped.
  stop_service_calls_of(app);
  app.end_location_requests();
  // Their answers leave before the loop ends (bounded: a command that does
  // not end is not waited for longer).
  settle_commands(app);
  flush_data(app);
  app.exit(0);
}

void QuitSequence::settle_commands(const fw::AppHandle& app) {
  constexpr std::chrono::milliseconds kLimit{1000};
  if (!app.on_main_thread()) {
    settle_runtime_commands(kLimit);
    return;
  }
  // In short waits, between which the main thread runs what a flush under
  // way on another thread asks of it: that flush waits for it only so long.
  constexpr std::chrono::milliseconds kSlice{10};
  const auto until = std::chrono::steady_clock::now() + kLimit;
  while (true) {
    run_errands();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || settle_runtime_commands(std::min(left, kSlice))) break;
  }
  run_errands();
}

fw::Status QuitSequence::ask_main(const fw::AppHandle& app, std::function<void()> work) {
  auto errand = std::make_shared<Errand>(std::move(work));
  {
    std::lock_guard lock(flush_mutex_);
    errands_.push_back(errand);
  }
  flush_changed_.notify_all();
  // The main loop runs it too, when the main thread is not in the quit.
  if (auto posted = app.run_on_main([errand] { errand->run(); }); !posted) {
    // A main thread past its loop may still come to the flush and run it.
    log::debug(kShutdownLog, "the main loop takes no more work: {}", posted.error().message);
  }
  return Ok{};
}

void QuitSequence::run_errands() {
  while (true) {
    std::shared_ptr<Errand> errand;
    {
      std::lock_guard lock(flush_mutex_);
      if (errands_.empty()) return;
      errand = std::move(errands_.front());
      errands_.pop_front();
    }
    errand->run();
  }
}

void QuitSequence::wait_for_flush(const fw::AppHandle& app, std::unique_lock<std::mutex>& lock) {
  if (!app.on_main_thread()) {
    flush_changed_.wait(lock, [this] { return flush_ == Flush::Ended; });
    return;
  }
  while (true) {
    flush_changed_.wait(lock, [this] { return flush_ == Flush::Ended || !errands_.empty(); });
    if (flush_ == Flush::Ended) return;
    lock.unlock();
    run_errands();
    lock.lock();
  }
}

void QuitSequence::confirm_quit(const fw::AppHandle& app) {
  {
    std::lock_guard lock(pages_mutex_);
    panel_confirmed_ = true;
    // The other pages save what they held (a note typed in a pinned widget,
    // a draft in the settings): the exit waits for them, and the watchdog
    // for whichever does not answer.
    if (!saving_.empty()) return;
  }
  flush_and_exit(app);
}

void QuitSequence::page_saved(const fw::AppHandle& app, const std::string& label) { page_done(app, label); }

void QuitSequence::window_gone(const fw::AppHandle& app, const std::string& label) { page_done(app, label); }

void QuitSequence::page_done(const fw::AppHandle& app, const std::string& label) {
  {
    std::lock_guard lock(pages_mutex_);
    if (saving_.erase(label) == 0 || !saving_.empty() || !panel_confirmed_) return;
  }
  flush_and_exit(app);
}

void QuitSequence::flush_data(const fw::AppHandle& app) {
  {
    std::unique_lock lock(flush_mutex_);
    if (flush_ == Flush::Ended) return;
    if (flush_ == Flush::Running) {
      wait_for_flush(app, lock);
      return;
    }
    flush_ = Flush::Running;
  }
  // Whatever happens inside, the flush has ended for every caller after.
  struct Ending {
    QuitSequence& sequence;
    ~Ending() {
      {
        std::lock_guard lock(sequence.flush_mutex_);
        sequence.flush_ = Flush::Ended;
        sequence.errands_.clear();
        sequence.flushed_.store(true, std::memory_order_release);
      }
      sequence.flush_changed_.notify_all();
    }
  } ending{*this};
  if (flush_begins_) flush_begins_();
  // What still waits for a quiet period goes in first: the windows go
  // with the process.
  write_pin_frames_before_exit(app,
                               [this, &app](std::function<void()> work) { return ask_main(app, std::move(work)); });
  if (auto core = app.try_state<core::Core>()) {
    auto done = core->store->with([](core::store::Connection& db) -> core::Status {
      auto statement = db.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
      if (!statement) return core::fail(std::move(statement).error());
      auto row = statement->step();  // the row it answers is read and dropped
      if (!row) return core::fail(std::move(row).error());
      return Ok{};
    });
    if (done) {
      log::info(kShutdownLog, "data flushed");
    } else {
      log::error(kShutdownLog, "could not flush data: {}", done.error().display());
    }
  }
}

void QuitSequence::end_outside_work() {
  net::abandon_requests();
  end_tool_runs();
}

void QuitSequence::before_update_exit(const fw::AppHandle& app) {
  stop_service_calls_of(app);
  stop_agents_of(app);
  flush_data(app);
}

void QuitSequence::on_run_event(const fw::AppHandle& app, const fw::RunEvent& event) {
  switch (event.kind) {
    case fw::RunEvent::Kind::Exit:
      end_outside_work();
      stop_service_calls_of(app);
      stop_agents_of(app);
      flush_data(app);
      return;
    case fw::RunEvent::Kind::ExitRequested:
      if (flushed()) return;
      request_quit(app, QuitReason::Other);
      if (event.exit_code == fw::kRestartExitCode) return;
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

CommandResult shell_quit_saved(CommandCall& call) {
  quit_sequence().page_saved(call.app(), call.window());
  return Json(nullptr);
}

namespace {
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The write end is written from the signal handler, the read end by the
// watching thread. Libraries may start threads of their own before main (the
// web engine does), so the mask of our threads cannot steer where a signal
// lands: whichever thread takes it only writes one byte here.
int g_signal_pipe[2] = {-1, -1};

extern "C" void on_quit_signal(int signal) {
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t written = write(g_signal_pipe[1], &byte, 1);
  errno = saved;
}
}  // namespace

void catch_quit_signals() {
  if (g_signal_pipe[0] >= 0) return;
  if (pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // The reading end blocks; only the handler's end must never block.
  fcntl(g_signal_pipe[0], F_SETFL, fcntl(g_signal_pipe[0], F_GETFL) & ~O_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kQuitSignals) sigaction(signal, &action, nullptr);
}

fw::Status watch_quit_signals(const fw::AppHandle& app) {
  if (g_signal_pipe[0] < 0) return fw::fail(fw::ErrorCode::Io, "the quit signals are not caught");
  try {
    std::thread([app] {
      pthread_setname_np(pthread_self(), "tobri-signals");
      while (true) {
        char byte = 0;
        const ssize_t got = read(g_signal_pipe[0], &byte, 1);
        if (got == 1) {
          fw::run_guarded(kShutdownLog, "a quit signal", [&] { request_quit(app, QuitReason::Other); });
        } else if (got < 0 && errno == EINTR) {
          continue;
        } else {
          return;
        }
      }
    }).detach();
  } catch (const std::system_error& e) {
    return fw::fail(fw::ErrorCode::Io, e.what());
  }
  return Ok{};
}

fw::TimedTask post_turns_until_quit(fw::AppHandle& app, std::chrono::milliseconds period,
                                    std::function<void()> turn) {
  // The turns' own handle, so the turn that finds the process quitting ends
  // them; the work holds it until then.
  struct Turns {
    std::mutex mutex;
    fw::TimedTask task;
  };
  auto turns = std::make_shared<Turns>();
  fw::TimedTask task = app.runtime().post_every(
      period,
      [turns, turn = std::move(turn)] {
        if (is_quitting()) {
          std::lock_guard lock(turns->mutex);
          turns->task.cancel();
          return;
        }
        turn();
      },
      fw::RunOn::Blocking);
  {
    std::lock_guard lock(turns->mutex);
    turns->task = task;
  }
  return task;
}

fw::TimedTask post_runs_until_quit(fw::AppHandle& app, std::function<std::optional<fw::Instant>()> run,
                                   std::chrono::milliseconds first,
                                   const std::function<void(std::function<void()>)>& listen) {
  // The runs' own handle, to plan the next run and to end them; the work
  // holds it until it is let go (cancelled, or the runtime's end).
  struct Runs {
    std::mutex mutex;
    fw::TimedTask task;
  };
  auto runs = std::make_shared<Runs>();
  fw::TimedTask task = app.runtime().post_when_woken(
      [runs, run = std::move(run)] {
        fw::TimedTask self;
        {
          std::lock_guard lock(runs->mutex);
          self = runs->task;
        }
        if (is_quitting()) {
          self.cancel();
          return;
        }
        if (const auto next = run()) self.wake_at(*next);
      },
      fw::RunOn::Blocking);
  {
    std::lock_guard lock(runs->mutex);
    runs->task = task;
  }
  listen([task] { task.wake_soon(); });
  task.wake_at(app.time()->monotonic() + first);
  return task;
}

}  // namespace tobri::desktop
