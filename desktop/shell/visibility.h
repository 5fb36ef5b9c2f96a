// The panel's visibility: whether window `main` shows at all. Hidden by the
// user (stored as `shell.hidden`), snoozed for 10 minutes, covered by a
// full-screen window while collapsed; always shown while an alarm rings in
// the panel. Flags are atomics; the window is shown and hidden only on the
// main thread, by a job that evaluates the rule again when it runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "desktop/ipc/dispatch.h"
#include "framework/app.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

class ShellController;

inline constexpr const char* kHiddenKey = "shell.hidden";
inline constexpr std::chrono::seconds kSnoozeLength{600};

// Managed state, argument name `visibility`.
class Visibility {
 public:
  Visibility(fw::AppHandle app, std::shared_ptr<core::Core> core, std::shared_ptr<ShellController> controller,
             bool hidden);
  Visibility(const Visibility&) = delete;
  Visibility& operator=(const Visibility&) = delete;

  const fw::AppHandle& app() const { return app_; }
  const std::shared_ptr<core::Core>& core() const { return core_; }
  ShellController& controller() const { return *controller_; }

  std::atomic<uint64_t> snooze_generation{0};
  std::atomic<bool> hidden;
  std::atomic<bool> snoozed{false};
  std::atomic<bool> covered{false};
  std::atomic<bool> scheduled_visible{false};
  std::atomic<bool> applied_visible{false};

  // One writer of `shell.hidden` at a time, so the stored value never ends
  // older than the flag.
  std::mutex persist_mutex;

 private:
  const fw::AppHandle app_;
  const std::shared_ptr<core::Core> core_;
  const std::shared_ptr<ShellController> controller_;
};

// Only the exact text "true" hides the panel at start.
bool stored_hidden(const std::optional<std::string>& stored);

// The hidden rule.
bool visibility_is_hidden(const Visibility& visibility);
// Queues apply_visibility when the wanted visibility flipped.
void schedule_visibility_change(Visibility& visibility);
// Main thread: shows or hides window `main`.
void apply_visibility(const fw::AppHandle& app);
void set_hidden(Visibility& visibility, bool hidden);
void set_covered(Visibility& visibility, bool covered);
void snooze_shell(Visibility& visibility);
void finish_snooze(Visibility& visibility);

// The tray's tooltip follows the hidden and snoozed flags (desktop/shell/tray.cpp).
void refresh_tray(Visibility& visibility);

// Brings the panel up: expanded and pinned, a running snooze ended, the
// hidden state cleared. Does nothing until the shell has published its states.
void end_snooze(const fw::AppHandle& app);

// The panel's side of an alarm that starts or stops ringing in it (the alarm
// driver calls it when the ringing state's alarm_ringing_in_panel,
// desktop/alarms/ringing.h, changed; the hidden rule reads that flag). Once the shell's
// Visibility state exists: when the ringing stopped while the panel is hidden
// or snoozed, the panel is first collapsed and unpinned; then the visibility
// change is scheduled.
void apply_alarm_ringing_in_panel(const fw::AppHandle& app, bool ringing);

// shell_hide, shell_snooze.
CommandResult shell_hide(CommandCall& call);
CommandResult shell_snooze(CommandCall& call);

}  // namespace tobri::desktop
