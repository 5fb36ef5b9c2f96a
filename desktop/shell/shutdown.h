// Quitting: one sequence for every way out. It runs once, tells the pages to
// save (and, when the user asked, to say goodbye), waits for the panel page to
// confirm with `shell_quit` and every other page that listens for the quit
// (a pinned widget's, the settings') to say it saved with `shell_quit_saved`,
// flushes the database once and exits with code 0. A watchdog ends the
// process when the pages do not confirm in time. The run-event handler turns
// the framework's exit requests into this sequence.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "desktop/ipc/dispatch.h"
#include "framework/app.h"

namespace tobri::desktop {

enum class QuitReason : uint8_t {
  User,     // the tray menu's Quit
  Session,  // the desktop session ends
  Other,    // a signal, or a framework exit request
};
const char* quit_reason_name(QuitReason reason);

inline constexpr const char* kQuitRequestedEvent = "shell://quit-requested";

// The process's quit state: the quitting flag (set once the sequence starts;
// the driver threads end their loops on it), the flushed flag (set when the
// one-time flush has run, whatever its outcome) and whether the flush has
// begun, runs or has ended.
//
// The flush may run on any thread (the watchdog's, the session end's, the
// main thread), and what it needs of the main thread (the pin windows'
// frames) it asks with a bounded wait. No thread waits for the main thread
// while the main thread waits for it: the main thread, finding the flush
// under way on another thread, does not block on it but runs the work that
// flush hands it until the flush has ended; the same while it waits for the
// runtime's commands to settle before its own flush.
class QuitSequence {
 public:
  QuitSequence() = default;
  // For tests: `flush_begins` runs on the flushing thread as the one-time
  // flush begins, before it does anything else.
  explicit QuitSequence(std::function<void()> flush_begins) : flush_begins_(std::move(flush_begins)) {}
  // How long the watchdog waits for the pages from the request, on the app's
  // clock: 2.5 s for User, 1.5 s otherwise.
  static std::chrono::milliseconds watchdog_delay(QuitReason reason);

  bool quitting() const { return quitting_.load(std::memory_order_acquire); }
  bool flushed() const { return flushed_.load(std::memory_order_acquire); }
  void set_quitting() { quitting_.store(true, std::memory_order_release); }

  // Starts the sequence; a later request from any source does nothing.
  void request_quit(const fw::AppHandle& app, QuitReason reason);
  // The panel page's confirmation: flush once and exit with code 0, once
  // every other page that listened for the quit has said it saved (or gone).
  void confirm_quit(const fw::AppHandle& app);
  // A page other than the panel's that listened for the quit saved what it
  // holds; `shell_quit_saved` from window `label`.
  void page_saved(const fw::AppHandle& app, const std::string& label);
  // Window `label` is gone: its page says nothing more.
  void window_gone(const fw::AppHandle& app, const std::string& label);
  // The pin frames still waiting for their quiet period written (read from
  // the window system), then "PRAGMA wal_checkpoint(TRUNCATE)" on the
  // store's connection, at most once per process; a caller that arrives
  // while it runs waits for it (the main thread runs meanwhile what the
  // flush asks of it).
  void flush_data(const fw::AppHandle& app);
  // The updater's hook before it hands over to an installer.
  void before_update_exit(const fw::AppHandle& app);
  void on_run_event(const fw::AppHandle& app, const fw::RunEvent& event);

 private:
  // Ends the process at `deadline` (the app's clock) unless it has flushed.
  void watchdog(const fw::AppHandle& app, fw::Instant deadline);
  void flush_and_exit(const fw::AppHandle& app);
  // Takes `label` off the pages being waited for; flushes and exits when the
  // panel has confirmed and no page is left.
  void page_done(const fw::AppHandle& app, const std::string& label);
  // The process ends next: requests to servers and tool runs under way end
  // at once, so that none keeps it alive, and none starts.
  static void end_outside_work();
  // Waits (at most 1 s) for the commands on the runtime to end; on the main
  // thread it runs meanwhile what a flush under way asks of it.
  void settle_commands(const fw::AppHandle& app);

  // Work the flush hands the main thread: it runs once, by the main loop or
  // by the main thread waiting in flush_data or settle_commands, whichever
  // comes first.
  struct Errand {
    explicit Errand(std::function<void()> w) : work(std::move(w)) {}
    void run() {
      if (!taken.exchange(true, std::memory_order_acq_rel)) work();
    }
    std::function<void()> work;
    std::atomic<bool> taken{false};
  };
  fw::Status ask_main(const fw::AppHandle& app, std::function<void()> work);
  // Runs the errands waiting; main thread.
  void run_errands();
  // The flush under way on another thread has ended; on the main thread
  // the errands it hands meanwhile are run.
  void wait_for_flush(const fw::AppHandle& app, std::unique_lock<std::mutex>& lock);

  enum class Flush : uint8_t { NotBegun, Running, Ended };

  std::atomic<bool> quitting_{false};
  std::atomic<bool> flushed_{false};
  const std::function<void()> flush_begins_;
  std::mutex flush_mutex_;  // guards flush_ and errands_
  std::condition_variable flush_changed_;  // flush_ ended, or an errand came
  Flush flush_ = Flush::NotBegun;
  std::deque<std::shared_ptr<Errand>> errands_;
  std::mutex pages_mutex_;  // guards the two below
  // The windows other than `main` whose pages listened for the quit when it
  // was sent and have not said they saved.
  std::set<std::string> saving_;
  bool panel_confirmed_ = false;
};

// The one sequence of this process.
QuitSequence& quit_sequence();

// Shorthands over quit_sequence().
inline bool is_quitting() { return quit_sequence().quitting(); }
inline void request_quit(const fw::AppHandle& app, QuitReason reason) {
  quit_sequence().request_quit(app, reason);
}
inline void on_run_event(const fw::AppHandle& app, const fw::RunEvent& event) {
  quit_sequence().on_run_event(app, event);
}

// A driver's turns: `turn` on the blocking pool every `period` until the
// process begins to quit; the first turn that finds it quitting ends them.
fw::TimedTask post_turns_until_quit(fw::AppHandle& app, std::chrono::milliseconds period,
                                    std::function<void()> turn);

// A driver that sleeps until something is due: `run` on the blocking pool,
// the first time `first` from now, then at the monotonic instant each run
// answers (none: asleep until woken), and soon after each change that
// `listen` reports through the wake it is handed, until the process begins
// to quit; the first run that finds it quitting ends them.
fw::TimedTask post_runs_until_quit(fw::AppHandle& app, std::function<std::optional<fw::Instant>()> run,
                                   std::chrono::milliseconds first,
                                   const std::function<void(std::function<void()>)>& listen);

// SIGINT, SIGTERM and SIGHUP ask to quit (reason Other). catch_quit_signals
// installs a handler that only hands the signal to a pipe, as early in main
// as possible; watch_quit_signals then reads the pipe on a thread of its own
// and runs the quit there (nothing else runs inside a signal handler).
// Signals that arrive in between wait in the pipe.
void catch_quit_signals();
fw::Status watch_quit_signals(const fw::AppHandle& app);

// The commands of the shell area that live here: `shell_quit` (the panel
// page's) and `shell_quit_saved` (any other page's, after its save).
CommandResult shell_quit(CommandCall& call);
CommandResult shell_quit_saved(CommandCall& call);

}  // namespace tobri::desktop
