// Pinned widgets: a built-in board widget living in a window of its own,
// "pin-" + its id, on the desktop layer or on top of other windows. The Pins
// state (the widget being dragged out, and the writer that stores the frames
// the windows report 400 ms after their last move), the windows' making and
// reconciling with the stored pins, and the pin commands: pins_unpin,
// pins_drag_out and pins_move.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/board/widget.h"
#include "desktop/ipc/dispatch.h"
#include "framework/app.h"
#include "framework/runtime.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

inline constexpr std::string_view kPinsLog = "tobri_desktop_lib::shell::pins";
inline constexpr std::string_view kPinLabelPrefix = "pin-";
inline constexpr const char* kPinWindowTitle = "Tobri Galdrum widget";
inline constexpr const char* kSyncChangedEvent = "sync://changed";
inline constexpr const char* kPinsDraggingEvent = "pins://dragging";

// Stores the frames the pin windows report: a newer frame of a widget
// replaces the older one, and all of them are written once 400 ms passed
// without a new one (on the app's time source, on the blocking pool).
class PinFrameWriter : public std::enable_shared_from_this<PinFrameWriter> {
 public:
  static constexpr std::chrono::milliseconds kQuiet{400};

  PinFrameWriter(fw::AppHandle app, std::shared_ptr<core::Core> core);
  void report(const std::string& id, const core::board::PinFrame& frame);

 private:
  void write_pending();

  const fw::AppHandle app_;
  const std::shared_ptr<core::Core> core_;
  std::mutex mutex_;  // guards the two below
  std::map<std::string, core::board::PinFrame> pending_;
  fw::TimedTask flush_;
};

// The managed state of the pins.
class Pins {
 public:
  explicit Pins(std::shared_ptr<PinFrameWriter> writer) : writer_(std::move(writer)) {}

  // How long an opened pin's frames at the screen's origin wait for the
  // window system to report the window at its place.
  static constexpr std::chrono::milliseconds kPlacingBound{10000};

  // The widget being dragged out of the panel; none at start.
  std::optional<std::string> dragging() const;
  // Takes the drag-out slot for `id`: false when another widget holds it.
  bool begin_drag_out(const std::string& id);
  void end_drag_out();

  // The pin windows being opened at their stored place. The window system
  // may report a new window at the screen's top left before it has placed it
  // (a window manager taking it into its frame): no place the user chose. So
  // until the window system has reported the window at its place, or for
  // kPlacingBound after it was shown, a frame at the screen's origin is not
  // stored; any other frame it reports is a real move, stored, and ends the
  // opening. What the app itself asked for and reads back is no report.
  // Takes the opening of window `label`: false when it is being opened already.
  bool begin_placing(const std::string& label);
  // Where the window being opened goes, and the wait that bounds the opening
  // (cancelled when the opening ends first).
  void place_at(const std::string& label, fw::Point place, fw::TimedTask bound);
  // Whether the frame of window `label`, as `state` shows it after the window
  // system reported a move or resize, may be stored: yes for a window not
  // being opened; for one being opened, yes once it is shown (which ends the
  // opening) unless it is at the screen's origin and its place is not.
  bool placed(const std::string& label, const fw::WindowState& state);
  // Ends the opening wherever the window is: it failed, the window went, the
  // user drags it, or the wait for the window system ran out.
  void end_placing(const std::string& label);

  PinFrameWriter& writer() { return *writer_; }

 private:
  mutable std::mutex dragging_mutex_;
  std::optional<std::string> dragging_;
  std::mutex placing_mutex_;  // guards placing_
  struct Placing {
    std::optional<fw::Point> place;  // once it is known
    fw::TimedTask bound;             // ends the opening
  };
  std::map<std::string, Placing> placing_;  // by label
  std::shared_ptr<PinFrameWriter> writer_;
};

// 1 to 64 ASCII letters and digits.
bool is_widget_id(std::string_view id);

// The hidden window "pin-" + the widget's id showing "pin.html#" + the id,
// at least the kind's minimum size; kept at the bottom for the desktop layer.
fw::Result<fw::Window> open_pin_window(const fw::AppHandle& app, const core::board::BoardWidget& widget, double w,
                                       double h, core::board::PinLayer layer);
// Top: always at the bottom off, then always on top on; desktop the other way.
void set_pin_layer(const fw::Window& window, core::board::PinLayer layer);
// Makes the open pin windows match the pinned widgets of `widgets`: closes
// the windows of widgets no longer pinned (but the one being dragged out),
// re-layers the open ones, opens and shows the missing ones at their stored
// place (or at the primary monitor's top right when that place is on no
// monitor). Any thread but the runtime's; never fails, problems are logged.
void reconcile_pins(const fw::AppHandle& app, const std::vector<core::board::BoardWidget>& widgets);
// "sync://changed" {"area": "board", "from": "host"} to every page.
void emit_sync_changed(const fw::AppHandle& app);

// reconcile_pins with the pins the store holds, on the blocking pool (at
// once, not on a timer), not waited for; nothing once the app quits. A failed
// read is logged when it is a storage one.
void reconcile_stored_pins(const fw::AppHandle& app);

// A pin window's events (main thread): its moves and resizes as frames for
// the writer, once the window shows at the place it was opened at; a close
// request refused (a pin closes only by its commands); once destroyed,
// reconcile_stored_pins, which makes a window destroyed from outside again
// while its widget is still pinned.
void on_pin_window_event(const fw::AppHandle& app, const fw::WindowEvent& event);

// The set-up's pin steps: the writer and the Pins state, then a window for
// every stored pin, its layer applied once it is open.
void start_pins(fw::AppHandle& app, const std::shared_ptr<core::Core>& core);

fw::Task<CommandResult> pins_unpin(CommandCall call);
fw::Task<CommandResult> pins_drag_out(CommandCall call);
fw::Task<CommandResult> pins_move(CommandCall call);

}  // namespace tobri::desktop
