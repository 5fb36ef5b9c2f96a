// The panel controller and the look over maximized windows.
#include "desktop/shell/controller.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/core_state.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/shape.h"
#include "desktop/shell/visibility.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

// Turns requests to open, pin, peek or slim the panel into changes of one locked record, then
// brings the main window into line with it. Commands and peeks go through set_shell_state, which
// edits the record and schedules apply_shell_state; that function packs the record into bits,
// compares them with the bits applied last and acts on the differences. Window calls, events and
// nested calls that lock again come after the lock is released, because the mutex is not
// recursive. The look over maximized windows is read from and written to the settings store, and
// reaches the window through the slim flag.
constexpr std::string_view kControllerLog = "tobri_desktop_lib::shell::controller";
constexpr std::string_view kMemoryTarget = "tobri_desktop_lib::shell::webview_memory";

fw::Instant now_of(const ShellController& controller) { return controller.app().time()->monotonic(); }

uint32_t state_bits(const PanelRecord& r) {
  // Bit 24 is inverted: it is set when the panel is not interactive. An expanded, pinned panel
  // without the pointer over it gives 0x1000101; with the pointer over it, 0x101.
  return (r.expanded ? 1u : 0u) | (r.pinned ? 1u << 8 : 0u) | (r.slim ? 1u << 16 : 0u) |
         (r.interactive() ? 0u : 1u << 24);
}

// The web engine's memory target follows the panel: low while collapsed.
// WebKitGTK and the headless pages have no per-view target, so this is the
// "unavailable" path every time.
void set_webview_memory_target(bool low) {
  log::debug(kMemoryTarget, "WebView2 memory target unavailable: {}",
             low ? "no memory target on this web engine (low)" : "no memory target on this web engine (normal)");
}

// Ends a peek when its deadline passes, unless it moved meanwhile.
void arm_peek_deadline(const std::shared_ptr<ShellController>& controller, fw::Instant deadline) {
  // Rounding up keeps the timer from firing a fraction of a millisecond before the deadline. A
  // deadline already past gives a negative wait, which is raised to zero below.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now_of(*controller));
  // The timer holds only a weak pointer, so a pending peek does not keep the controller alive.
  std::weak_ptr<ShellController> weak = controller;
  controller->app().runtime().post_after(
      std::max(wait, std::chrono::milliseconds(0)),
      [weak, deadline] {
        auto controller = weak.lock();
        if (!controller) return;
        bool collapse = false;
        {
          std::lock_guard lock(controller->mutex());
          PanelRecord& r = controller->record();
          if (!r.peek_deadline) return;  // cancelled by a collapse or a pin
          // Timers are not cancelled, only checked against the record when they fire. If two end
          // up waiting for the same deadline, the first clears it and the second returns at the
          // check above.
          if (*r.peek_deadline != deadline) {
            // Extended: wait for the new deadline.
            const fw::Instant later = *r.peek_deadline;
            controller->app().runtime().post_after(std::chrono::milliseconds(0), [weak, later] {
              if (auto c = weak.lock()) arm_peek_deadline(c, later);
            });
            return;
          }
          r.peek_deadline.reset();
          // An expired peek closes only a panel that is still open, unpinned and without the
          // pointer over it. The decision is taken under the lock, but acted on after it, since
          // set_shell_state locks the same mutex.
          collapse = r.expanded && !r.pinned && !r.panel_hovered;
        }
        if (collapse && controller->hold.load() == 0) set_shell_state(*controller, kCollapsed);
      },
      fw::RunOn::Runtime);
}

}  // namespace

const char* maximized_look_name(MaximizedLook look) {
  switch (look) {
    case MaximizedLook::Pill:
      return "pill";
    case MaximizedLook::Line:
      return "line";
    case MaximizedLook::Idle:
      break;
  }
  return "idle";
}

MaximizedLook parse_maximized_look(const std::string& stored) {
  // With exceptions turned off, malformed text parses to a discarded value, which is neither
  // string nor object, so the name stays empty and the result is Idle.
  const auto json = nlohmann::json::parse(stored, nullptr, false);
  std::string name;
  if (json.is_string()) {
    // Names must match exactly: "line" with its JSON quotes gives Line, while "Line", or an object
    // with two keys, gives Idle.
    name = json.get<std::string>();
  } else if (json.is_object() && json.size() == 1 && json.begin().value().is_null()) {
    name = json.begin().key();
  }
  if (name == "pill") return MaximizedLook::Pill;
  if (name == "line") return MaximizedLook::Line;
  return MaximizedLook::Idle;
}

// Dumping through the JSON library adds the quotes, so Line is stored as "line" with quotes around
// it, a form parse_maximized_look reads back.
std::string maximized_look_json(MaximizedLook look) { return nlohmann::json(maximized_look_name(look)).dump(); }

core::Result<MaximizedLook> read_maximized_look(core::Core& core) {
  auto stored = core.settings.get(kMaximizedLookKey);
  if (!stored) return unexpected(std::move(stored).error());
  // The outer result tells whether the read worked, the inner optional whether the key exists.
  if (!*stored) return MaximizedLook::Idle;
  return parse_maximized_look(**stored);
}

// Pill never slims, Line slims over any maximized window, and Idle does so only while the user is
// busy.
bool slim_rule(bool covered_by_maximized, MaximizedLook look, bool user_busy) {
  if (!covered_by_maximized) return false;
  return look == MaximizedLook::Line || (look == MaximizedLook::Idle && user_busy);
}

PanelRecord ShellController::snapshot() const {
  std::lock_guard lock(mutex_);
  return record_;
}

std::pair<PanelRecord, uint64_t> ShellController::revised_snapshot() const {
  std::lock_guard lock(mutex_);
  // A relaxed load is enough here: record() is called under this same mutex, which already orders
  // the count with the fields copied beside it.
  return {record_, revision_.load(std::memory_order_relaxed)};
}

Json write_shell_state_json(bool expanded, bool pinned, bool slim) {
  Json state = Json::object();
  state["expanded"] = expanded;
  state["pinned"] = pinned;
  state["slim"] = slim;
  return state;
}

// Gives nothing when the query fails, when no window is in front, or when the front window belongs
// to this process, so the panel does not remember one of its own windows.
std::optional<fw::NativeWindowId> foreign_foreground(const fw::AppHandle& app) {
  auto front = app.foreground_window();
  if (!front || !*front) return std::nullopt;
  if ((*front)->pid == static_cast<int64_t>(::getpid())) return std::nullopt;
  return (*front)->id;
}

void set_shell_state(ShellController& controller, uint16_t word) {
  // Any nonzero byte counts as set: 0x101 gives expand and pin, 0x001 expand alone, 0 neither.
  const bool expand = (word & 0xff) != 0;
  const bool pin = ((word >> 8) & 0xff) != 0;
  bool was_collapsed = false;
  {
    std::lock_guard lock(controller.mutex());
    const PanelRecord& r = controller.read_record();
    // Reading through read_record() lets a call that changes nothing leave without raising the
    // revision or asking for the foreground.
    if (r.expanded == expand && r.pinned == pin) return;
    was_collapsed = !r.expanded;
  }
  // The foreground is read without the lock: it asks the window system.
  std::optional<fw::NativeWindowId> front;
  if (expand && was_collapsed) front = foreign_foreground(controller.app());
  {
    std::lock_guard lock(controller.mutex());
    PanelRecord& r = controller.record();
    // Another thread may have changed the state while the lock was free, so the check is repeated
    // before writing.
    if (r.expanded == expand && r.pinned == pin) return;
    if (expand) {
      // Pinning cancels a running peek, while a plain expand must leave the deadline alone:
      // peek_shell sets it just before expanding through this function.
      if (pin) r.peek_deadline.reset();
      if (!r.expanded && front) r.remembered_foreground = front;
    } else {
      r.peek_deadline.reset();
    }
    r.expanded = expand;
    r.pinned = pin;
    // Hover times measured against the old state would be stale in the new one, so both start
    // over.
    r.hover_enter_since.reset();
    r.hover_leave_since.reset();
  }
  schedule_shell_apply(controller);
}

void schedule_shell_apply(ShellController& controller) {
  const fw::AppHandle app = controller.app();
  // On the main thread the apply runs at once; every caller has let go of
  // the controller's lock by now.
  if (auto queued = app.run_on_main([app] { apply_shell_state(app); }); !queued) {
    log::warn(kControllerLog, "could not schedule shell sync: {}", queued.error().message);
  }
}

void apply_shell_state(const fw::AppHandle& app) {
  const auto controller = app.try_state<ShellController>();
  if (!controller) return;
  // Reshaping comes before the comparison of bits because some changes, such as a new banner size,
  // alter the shape without altering a bit.
  reshape_main_window(app, *controller);
  // The pinned widgets' windows follow the tiles' corner radius.
  reshape_pin_windows(app);
  uint32_t previous = 0;
  uint32_t now = 0;
  bool taken = false;
  fw::NativeWindowId taken_window = 0;
  {
    std::lock_guard lock(controller->mutex());
    PanelRecord& r = controller->record();
    now = state_bits(r);
    previous = r.last_applied;
    if (now == previous) return;
    // Marked as applied under the lock, before the window calls, so that those calls can work from
    // the local copies of the old and new bits.
    r.last_applied = now;
    const bool was_expanded = previous & 1u;
    const bool was_interactive = !(previous & (1u << 24));
    const bool is_interactive = !(now & (1u << 24));
    // The foreground is handed back in two cases: an open panel has collapsed, or a panel that
    // stayed collapsed has stopped taking the pointer, as when its banner goes. Collapsing from
    // 0x1 to 0x1000000 is the first case.
    const bool take = (was_expanded && !r.expanded) ||
                      (!was_expanded && !r.expanded && was_interactive && !is_interactive);
    if (take && r.remembered_foreground) {
      taken = true;
      taken_window = *r.remembered_foreground;
    }
    if (take) r.remembered_foreground.reset();
  }
  const bool expanded = now & 1u;
  const bool pinned = now & (1u << 8);
  const bool slim = now & (1u << 16);
  const bool ignore = now & (1u << 24);
  if (auto main = app.window(kMainWindow)) {
    // XOR leaves the bits that differ. From 0x1 to 0x1000001 only bit 24 changes, so click-through
    // is switched, and the mask 0x10101 further down sends no event.
    if (((previous ^ now) & (1u << 24)) != 0) {
      if (auto set = main->set_click_through(ignore); !set) {
        log::warn(kControllerLog, "set_ignore_cursor_events failed: {}", set.error().message);
      }
    }
    if (((previous ^ now) & 1u) != 0) set_webview_memory_target(!expanded);
    if (!(previous & 1u) && expanded) (void)main->set_always_on_top(true);
    // Focus is requested only when the pin bit goes from clear to set; opening without a pin does
    // not ask for it here.
    if (!(previous & (1u << 8)) && pinned) (void)main->set_focus();
  }
  if (taken) {
    // Only while this process has the foreground: never from a third program.
    auto front = app.foreground_window();
    if (front && *front && (*front)->pid == static_cast<int64_t>(::getpid())) {
      auto windows = app.desktop_windows();
      // The remembered window may have closed or been minimized since; one missing from the list
      // leaves this false and is not activated.
      bool usable = false;
      if (windows) {
        for (const auto& w : *windows) {
          if (w.id == taken_window) usable = !w.minimized;
        }
      }
      if (usable) (void)app.activate_window(taken_window);
    }
  }
  // The mask covers expanded, pinned and slim, the three values the event carries.
  if (((previous ^ now) & 0x10101u) != 0) {
    if (auto emitted = app.emit(kShellChangedEvent, write_shell_state_json(expanded, pinned, slim)); !emitted) {
      log::warn(kControllerLog, "emit {} failed: {}", kShellChangedEvent, emitted.error().message);
    }
    if (auto visibility = app.try_state<Visibility>()) schedule_visibility_change(*visibility);
  }
}

void peek_shell(ShellController& controller) {
  const fw::Instant now = now_of(controller);
  fw::Instant deadline = now + kPeekLength;
  {
    std::lock_guard lock(controller.mutex());
    PanelRecord& r = controller.record();
    const bool pending = r.peek_deadline.has_value();
    if (r.expanded) {
      // Only the deadline moves; the timer already armed finds the change and waits again. A peek
      // at 0 ms ends at 2500; another at 1000 moves that to 3500, so the timer firing at 2500
      // waits 1000 ms more. A panel open without a peek gets no deadline.
      if (pending) r.peek_deadline = deadline;
      return;
    }
    r.peek_deadline = deadline;
    // A deadline on a collapsed panel means another call is between setting it and opening the
    // panel. That call opens it and arms the timer, so this one just moves the deadline.
    if (pending) return;
  }
  const fw::AppHandle& app = controller.app();
  if (auto emitted = app.emit_to(kMainWindow, kShellPeekEvent, nullptr); !emitted) {
    log::warn(kControllerLog, "emit {} failed: {}", kShellPeekEvent, emitted.error().message);
  }
  set_shell_state(controller, kExpanded);
  // The timer needs shared ownership to make its weak pointer, and the app's managed state
  // provides it, provided it is this same controller.
  if (auto shared = app.try_state<ShellController>(); shared && shared.get() == &controller) {
    arm_peek_deadline(shared, deadline);
  }
}

void set_maximized_look(ShellController& controller, MaximizedLook look) {
  bool changed = false;
  {
    std::lock_guard lock(controller.mutex());
    PanelRecord& r = controller.record();
    r.maximized_look = look;
    const bool slim = slim_rule(r.covered_by_maximized, look, r.user_busy);
    // The look is recorded either way, but the window is touched only if slim flips. Over a
    // maximized window with an idle user, Idle to Line flips it; Idle to Pill does not.
    changed = slim != r.slim;
    r.slim = slim;
  }
  if (changed) schedule_shell_apply(controller);
}

// --- commands ------------------------------------------------------------------------------------

CommandResult shell_pin(CommandCall& call) {
  auto controller = call.state<ShellController>("controller");
  bool expanded = false;
  {
    std::lock_guard lock(controller->mutex());
    expanded = controller->read_record().expanded;
  }
  // Pins only a panel that is already open; on a collapsed one the command changes nothing and
  // still answers null.
  if (expanded) set_shell_state(*controller, kExpandedPinned);
  return Json(nullptr);
}

CommandResult shell_collapse(CommandCall& call) {
  auto controller = call.state<ShellController>("controller");
  set_shell_state(*controller, kCollapsed);
  return Json(nullptr);
}

CommandResult shell_peek(CommandCall& call) {
  auto controller = call.state<ShellController>("controller");
  auto visibility = call.state<Visibility>("visibility");
  // While the shell is hidden the request is dropped, with the same null answer.
  if (!visibility_is_hidden(*visibility)) peek_shell(*controller);
  return Json(nullptr);
}

CommandResult shell_get_state(CommandCall& call) {
  auto controller = call.state<ShellController>("controller");
  const PanelRecord r = controller->snapshot();
  return write_shell_state_json(r.expanded, r.pinned, r.slim);
}

CommandResult shell_set_banner(CommandCall& call) {
  auto controller = call.state<ShellController>("controller");
  const auto width = call.optional_number("width");
  const auto height = call.optional_number("height");
  {
    std::lock_guard lock(controller->mutex());
    PanelRecord& r = controller->record();
    // Both numbers are needed; if either is missing the banner is removed, and its hover flag with
    // it, so the next banner does not start out hovered.
    if (width && height) {
      r.banner_size = std::make_pair(*width, *height);
    } else {
      r.banner_size.reset();
      r.banner_hovered = false;
    }
  }
  schedule_shell_apply(*controller);
  return Json(nullptr);
}

// The call is taken by value so that it lives in the coroutine's frame across the suspension.
fw::Task<CommandResult> shell_get_maximized_look(CommandCall call) {
  auto core = call.state<core::Core>("core");
  auto work = [core]() -> CommandResult {
    auto look = read_maximized_look(*core);
    if (!look) return unexpected(command_error_from_core(std::move(look).error()));
    return Json(maximized_look_name(*look));
  };
  co_return co_await core_blocking(call.app(), work);
}

fw::Task<CommandResult> shell_set_maximized_look(CommandCall call) {
  auto core = call.state<core::Core>("core");
  auto controller = call.state<ShellController>("controller");
  const std::string name = call.text("look");
  MaximizedLook look = MaximizedLook::Idle;
  if (name == "pill") {
    look = MaximizedLook::Pill;
  } else if (name == "line") {
    look = MaximizedLook::Line;
  } else if (name != "idle") {
    call.bad_argument("look", fmt::format("unknown variant `{}`, expected one of `pill`, `idle`, `line`", name));
  }
  auto work = [core, look]() -> CommandResult {
    auto stored = core->settings.put_setting(kMaximizedLookKey, maximized_look_json(look));
    if (!stored) return unexpected(command_error_from_core(std::move(stored).error()));
    return Json(nullptr);
  };
  auto result = co_await core_blocking(call.app(), work);
  // The running controller takes the new look only after the store has accepted it, so a failed
  // write leaves the panel as it was and returns the error.
  if (result) set_maximized_look(*controller, look);
  co_return result;
}

}  // namespace tobri::desktop
