// Pinned widgets: a built-in board widget living in a window of its own,
// "pin-" + its id, on the desktop layer or on top of other windows. The Pins
// state (the widget being dragged out, and the writer that stores the frames
// the windows report 400 ms after their last move), the windows' making and
// reconciling with the stored pins, and the pin commands: pins_unpin,
// pins_drag_out and pins_move.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/board/widget.h"
#include "core/board/widget_store.h"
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

// Stores where the pin windows show: each move or resize a window reports
// (re)starts a quiet period of 400 ms (on the app's time source), and when it
// ends the frame of every window reported meanwhile is read from the window
// system and written (on the blocking pool). What is stored is where the
// window shows once it has stopped moving, whatever moved it; a report's own
// values are not used (a window manager's frame passes through other places
// on its way, and GTK may read a geometry from before the app's request).
//
// A window the app has shown but the window system has not mapped yet (a
// window manager taking it in) is looked at again after another quiet
// period, up to kMapWaits times.
//
// Before the process ends, write_before_exit writes at once what is still
// waiting for its quiet period to end (or being written), and the writer
// writes nothing after it.
class PinFrameWriter : public std::enable_shared_from_this<PinFrameWriter> {
 public:
  static constexpr std::chrono::milliseconds kQuiet{400};
  static constexpr int kMapWaits = 25;
  // How long write_before_exit waits for the main thread to read the
  // windows (it may be the thread that does not answer).
  static constexpr std::chrono::milliseconds kExitReadLimit{500};

  PinFrameWriter(fw::AppHandle app, std::shared_ptr<core::Core> core);
  // Window "pin-" + `id` moved or was resized.
  void report(const std::string& id);
  // Hands work to the main thread (an error when it cannot be handed).
  using AskMain = std::function<fw::Status(std::function<void()>)>;
  // Writes every frame reported and not yet written, read from the window
  // system now, on the calling thread; then the writer stops. Any thread:
  // off the main thread the windows are read by work handed to `ask_main`.
  void write_before_exit(const AskMain& ask_main);

 private:
  // What one pin window shows now.
  struct Reading {
    enum class Kind { Shown, Unmapped, Absent } kind = Kind::Absent;
    core::board::PinFrame frame;
    std::string why;  // Absent: why nothing can be read
  };
  Reading read(const std::string& id) const;
  std::vector<Reading> read_all(const std::vector<std::string>& ids) const;
  // Stores the frames read; under write_mutex_.
  void store(const std::vector<std::string>& ids, const std::vector<Reading>& readings);
  // Starts the quiet period again; under mutex_.
  void arm();
  void write_pending();

  const fw::AppHandle app_;
  const std::shared_ptr<core::Core> core_;
  std::mutex write_mutex_;  // one run of store writes at a time
  std::mutex mutex_;  // guards the five below
  std::set<std::string> pending_;
  std::multiset<std::string> in_flight_;  // read by a write under way, not yet stored
  std::map<std::string, int> map_waits_;  // by id: the quiet periods waited for the map
  fw::TimedTask flush_;
  bool closed_ = false;  // written before the exit: nothing more
};

// The managed state of the pins.
class Pins {
 public:
  explicit Pins(std::shared_ptr<PinFrameWriter> writer) : writer_(std::move(writer)) {}

  // The widget being dragged out of the panel; none at start.
  std::optional<std::string> dragging() const;
  // Takes the drag-out slot for `id`: false when another widget holds it.
  bool begin_drag_out(const std::string& id);
  void end_drag_out();

  // Takes the opening of window `label` from a stored pin: false when
  // another reconciliation is opening it already (which then hears of it).
  bool begin_opening(const std::string& label);
  // Gives the opening up: true when another reconciliation wanted to open
  // the window meanwhile (it may have been destroyed again as it opened),
  // so the caller reconciles once more.
  bool end_opening(const std::string& label);

  PinFrameWriter& writer() { return *writer_; }

  // Of the widget rows a whole read of the board found unreadable, those
  // not told before, recorded as told now; a row told before and not among
  // them is forgotten (it read, or it is gone), so should it break again it
  // is told anew. One warning per damaged row, not one per reconciliation.
  std::vector<core::board::UnreadableWidget> newly_unreadable(std::vector<core::board::UnreadableWidget> rows);

 private:
  mutable std::mutex dragging_mutex_;
  std::optional<std::string> dragging_;
  std::mutex opening_mutex_;  // guards the two below
  std::set<std::string> opening_;  // by label
  std::set<std::string> wanted_again_;  // by label: asked for while opening
  std::shared_ptr<PinFrameWriter> writer_;
  std::mutex unreadable_mutex_;
  std::set<std::string> unreadable_;  // by widget id, under unreadable_mutex_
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
// the windows of widgets no longer pinned (but the one being dragged out,
// and one whose widget the store cannot read: it may still be pinned),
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

// A pin window's events (main thread): its moves and resizes handed to the
// writer; a close request refused (a pin closes only by its commands); once
// destroyed, reconcile_stored_pins, which makes a window destroyed from
// outside again while its widget is still pinned.
void on_pin_window_event(const fw::AppHandle& app, const fw::WindowEvent& event);

// The pin frames the writer still holds, written before the process ends
// (the quit sequence's flush): read from the window system now, off the main
// thread by work handed to `ask_main`.
void write_pin_frames_before_exit(const fw::AppHandle& app, const PinFrameWriter::AskMain& ask_main);

// The set-up's pin steps: the writer and the Pins state, then a window for
// every stored pin, its layer applied once it is open.
void start_pins(fw::AppHandle& app, const std::shared_ptr<core::Core>& core);

fw::Task<CommandResult> pins_unpin(CommandCall call);
fw::Task<CommandResult> pins_drag_out(CommandCall call);
fw::Task<CommandResult> pins_move(CommandCall call);

}  // namespace tobri::desktop
