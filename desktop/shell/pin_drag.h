// The pin drag loop: while a pinned widget's window is dragged (an existing
// pin window moved, or a new one dragged out of the panel) the native side
// reads the pointer every 8 ms, moves the window under it, hides it while
// the pointer is over the pill or the open panel, and ends when the primary
// button is up or after 120 s. The turn's rules are a plain function over
// what one turn read, so they can be checked case by case; run_pin_drag
// runs them on the blocking pool, timed by the app's time source.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/read.h"
#include "core/json/value.h"
#include "desktop/ipc/result.h"
#include "desktop/shell/panel_shape.h"
#include "framework/app.h"
#include "framework/runtime.h"
#include "framework/time.h"

namespace tobri::desktop {

// What the page says about the drag's start, logical pixels: the dragged
// widget's size, and the point inside it where the user pressed.
struct Grab {
  double w = 0;
  double h = 0;
  double x = 0;
  double y = 0;
};

// {"w", "h", "x", "y"} in any order (other keys ignored; a repeated or missing
// key, or a value that is not a number, refuses it), or [w, h, x, y].
json::Result<Grab> read_grab(const json::Value& v);

// How one drag ended: the window's outer position and the last pointer
// position read (physical pixels), and whether that was over the panel.
struct DragEnd {
  int32_t x = 0;
  int32_t y = 0;
  int32_t cursor_x = 0;
  int32_t cursor_y = 0;
  bool over_panel = false;
  friend bool operator==(const DragEnd&, const DragEnd&) = default;
};

// Rounds half away from zero into the 32-bit range; not a number gives 0.
int32_t round_to_i32(double value);
// The same into the 64-bit range.
int64_t round_to_i64(double value);

// Window `main`'s last known place (the geometry cache).
struct MainPlace {
  bool known = false;
  double x = 0;
  double y = 0;
  double scale = 1;
};

// Whether the pointer (physical pixels) is over the pill, or over the panel
// while it is expanded.
bool pointer_over_panel(fw::Point pointer, const PanelShape& shape, const MainPlace& place, bool expanded);

// What one turn read.
struct TurnInput {
  std::optional<fw::PointerState> pointer;  // none when the read failed
  fw::Instant now;
  bool expanded = false;
  PanelShape shape;
  MainPlace place;
};

// What one turn asks for, in this order.
struct TurnRequest {
  enum class Kind { Peek, Hide, Move, Show };
  Kind kind;
  fw::Point position;  // Move
  friend bool operator==(const TurnRequest&, const TurnRequest&) = default;
};

struct TurnOutput {
  std::vector<TurnRequest> requests;
  std::optional<DragEnd> ended;  // set on the turn that ends the drag
};

// The state of one drag between its turns.
class DragLoop {
 public:
  static constexpr std::chrono::milliseconds kTurn{8};
  static constexpr std::chrono::milliseconds kLimit{120'000};

  // `scale` is the dragged window's scale factor; `existing_pin` whether the
  // window starts shown (a pin window being moved, which may peek the panel).
  DragLoop(const Grab& grab, double scale, bool existing_pin, fw::Instant started);

  // One turn. The button and the time limit are checked in every turn, also
  // one whose pointer read failed (which then asks for nothing); the drag
  // ends with the last pointer position that was read. The turn that ends a
  // drag away from the panel still moves the window to the end's position
  // and shows it.
  TurnOutput turn(const TurnInput& input);

 private:
  DragEnd end() const;
  // The window under the pointer, shown: a move when the position changed
  // (or on the first move), a show when it was hidden.
  void place_and_show(TurnOutput& out);

  double offset_x_;
  double offset_y_;
  fw::Instant started_;
  bool existing_pin_;
  bool visible_;
  bool peeked_ = false;
  bool moved_ = false;
  fw::Point last_position_;
  fw::Point cursor_;
  bool over_ = false;
};

// Drags the window `label` under the pointer until the primary button is up
// or 120 s have passed, holding the panel open meanwhile (the controller's
// hold counter, also when the caller is abandoned). Each turn runs on the
// blocking pool 8 ms after the one before, on the app's time source; window
// requests go to the main thread without waiting. A turn that fails answers
// internal "Something went wrong" (logged "drag task panicked: …").
fw::Task<Expected<DragEnd, CommandError>> run_pin_drag(fw::AppHandle app, std::string label, Grab grab,
                                                       bool existing_pin);

}  // namespace tobri::desktop
