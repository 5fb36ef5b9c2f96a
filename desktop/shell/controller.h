// The panel controller: the state of window `main` (collapsed pill or open
// panel, pinned, slim, peek, hover, banner) under one lock, changed only
// through set_shell_state and applied to the window on the main thread by
// apply_shell_state, which compares with what it applied last. Also the look
// over maximized windows, which feeds the slim flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/expected.h"
#include "desktop/ipc/dispatch.h"
#include "desktop/shell/stage_spring.h"
#include "framework/app.h"
#include "framework/runtime.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

inline constexpr const char* kShellChangedEvent = "shell://changed";
inline constexpr const char* kShellPeekEvent = "shell://peek";
inline constexpr const char* kMaximizedLookKey = "shell.maximized_look";

// State words of set_shell_state: the low byte expanded, the next pinned.
inline constexpr uint16_t kCollapsed = 0;
inline constexpr uint16_t kExpanded = 1;
inline constexpr uint16_t kExpandedPinned = 0x101;

inline constexpr std::chrono::milliseconds kPeekLength{2500};

// The applied-state bits of a window `main` as it is created: collapsed, not
// pinned, not slim, letting the pointer through (bit 0 expanded, 8 pinned,
// 16 slim, 24 ignore-cursor).
inline constexpr uint32_t kFreshMainWindowBits = 1u << 24;

// How the collapsed pill looks over a maximized window.
enum class MaximizedLook : uint8_t { Pill = 0, Idle = 1, Line = 2 };
const char* maximized_look_name(MaximizedLook look);
// The stored form: a JSON string ("\"line\"") or an object {"line": null},
// whitespace allowed around it; anything else reads as idle.
MaximizedLook parse_maximized_look(const std::string& stored);
// The JSON text stored for a look.
std::string maximized_look_json(MaximizedLook look);
// The setting through the store; a missing key or an unreadable value gives
// idle; only a failing read is an error.
core::Result<MaximizedLook> read_maximized_look(core::Core& core);

// slim = covered_by_maximized and (line, or idle and user busy).
bool slim_rule(bool covered_by_maximized, MaximizedLook look, bool user_busy);

// The panel record, as the controller's lock guards it.
struct PanelRecord {
  std::optional<fw::NativeWindowId> remembered_foreground;
  std::optional<std::pair<double, double>> banner_size;
  std::optional<fw::Instant> peek_deadline;
  std::optional<fw::Instant> hover_enter_since;
  std::optional<fw::Instant> hover_leave_since;
  std::optional<std::vector<fw::Rect>> applied_shape;  // window `main`'s shape as last handed over
  // The stage's form the shape follows, from its first shape on; the frames
  // that move it run while it moves, and the time it was moved to last.
  std::optional<StageSpring> shape_spring;
  fw::TimedTask shape_frames;
  std::optional<fw::Instant> shape_spring_at;
  uint32_t last_applied = kFreshMainWindowBits;  // bit 0 expanded, 8 pinned, 16 slim, 24 ignore-cursor
  bool expanded = false;
  bool pinned = false;
  bool slim = false;
  bool panel_hovered = false;
  bool covered_by_maximized = false;
  bool user_busy = false;
  bool banner_hovered = false;
  MaximizedLook maximized_look = MaximizedLook::Idle;

  bool interactive() const { return expanded ? panel_hovered : (banner_hovered && banner_size.has_value()); }
};

// Managed state, argument name `controller`.
class ShellController {
 public:
  explicit ShellController(fw::AppHandle app) : app_(std::move(app)) {}
  ShellController(const ShellController&) = delete;
  ShellController& operator=(const ShellController&) = delete;

  const fw::AppHandle& app() const { return app_; }
  // The lock of the record: never held across a window operation, an event
  // or a call into another part.
  std::mutex& mutex() const { return mutex_; }
  // The record to change, under the lock. Every such access counts as a
  // change (revision()), whether or not a field is written: the hover watch
  // keeps a copy while the revision stays the same.
  PanelRecord& record() {
    revision_.fetch_add(1, std::memory_order_release);
    return record_;
  }
  // The record to read, under the lock; not a change.
  const PanelRecord& read_record() const { return record_; }
  // A copy, taken under the lock.
  PanelRecord snapshot() const;
  // A copy and the revision it is of, taken together under the lock.
  std::pair<PanelRecord, uint64_t> revised_snapshot() const;
  // Counts the accesses to record(); any thread, without the lock. A copy
  // taken at revision n is current while this still answers n.
  uint64_t revision() const { return revision_.load(std::memory_order_acquire); }
  // Raised while a file dialog or a pin drag needs the panel open.
  std::atomic<uint32_t> hold{0};

 private:
  const fw::AppHandle app_;
  mutable std::mutex mutex_;
  PanelRecord record_;
  std::atomic<uint64_t> revision_{0};
};

// The one way to open, pin or close the panel. Any thread.
void set_shell_state(ShellController& controller, uint16_t word);
// Queues apply_shell_state on the main thread.
void schedule_shell_apply(ShellController& controller);
// Main thread: brings window `main` up to the recorded state.
void apply_shell_state(const fw::AppHandle& app);
// Opens the panel for 2.5 s, or extends a running peek.
void peek_shell(ShellController& controller);
// Stores the look and re-derives slim.
void set_maximized_look(ShellController& controller, MaximizedLook look);
// {"expanded":…,"pinned":…,"slim":…}
Json write_shell_state_json(bool expanded, bool pinned, bool slim);
// Remembers the foreground window when it belongs to another process; call
// without the lock.
std::optional<fw::NativeWindowId> foreign_foreground(const fw::AppHandle& app);

// The controller's commands: shell_pin, shell_collapse, shell_peek,
// shell_get_state, shell_set_banner, shell_get_maximized_look,
// shell_set_maximized_look.
CommandResult shell_pin(CommandCall& call);
CommandResult shell_collapse(CommandCall& call);
CommandResult shell_peek(CommandCall& call);
CommandResult shell_get_state(CommandCall& call);
CommandResult shell_set_banner(CommandCall& call);
fw::Task<CommandResult> shell_get_maximized_look(CommandCall call);
fw::Task<CommandResult> shell_set_maximized_look(CommandCall call);

}  // namespace tobri::desktop
