// Plain data shared by the framework's interface and its backends: errors,
// geometry, windows and monitors. No toolkit type appears here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/expected.h"

namespace tobri::fw {

using Json = nlohmann::ordered_json;

enum class ErrorCode {
  WindowLabelTaken,   // a window with that label exists already
  WindowNotFound,     // no window has that label
  InvalidLabel,       // a label outside [A-Za-z0-9_:/-]+
  EventLoopClosed,    // the event loop has ended; nothing more runs on it
  Unsupported,        // this backend has no such facility
  Io,                 // an operating-system call failed
  Denied,             // the system or the user does not allow it
  Other,
};

struct Error {
  ErrorCode code = ErrorCode::Other;
  std::string message;
};

template <class T>
using Result = Expected<T, Error>;
using Status = tobri::Status<Error>;

inline Unexpected<Error> fail(ErrorCode code, std::string message) {
  return unexpected(Error{code, std::move(message)});
}

// Physical pixels unless a name says otherwise.
struct Point {
  int32_t x = 0;
  int32_t y = 0;
};
struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
};
struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct Monitor {
  std::string id;      // stable while the monitor is attached
  std::string name;    // for display
  Rect bounds;         // physical pixels, in the virtual screen
  Rect work_area;      // bounds less panels and docks
  double scale = 1.0;  // device pixels per logical pixel
  bool primary = false;
};

// A window's colour scheme: its frame and the page's prefers-color-scheme.
enum class WindowTheme { Light, Dark };

// An sRGB colour with alpha, 0-255 each.
struct Color {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 255;
};

// What a window is created with. Sizes and positions are logical pixels, as
// pages and settings think of them; the backend converts with the monitor's
// scale.
struct WindowOptions {
  std::string label;  // unique; [A-Za-z0-9_:/-]+
  std::string url;    // page path on the app origin, e.g. "index.html#x"
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> x;  // none: the backend centres the window
  std::optional<double> y;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool visible = true;
  bool focused = true;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool click_through = false;  // pointer events pass to what lies below
  std::optional<WindowTheme> theme;        // none: the desktop's
  std::optional<Color> background_color;  // of the window and its web view; none: the toolkit's
};

// A window's state as the backend knows it.
struct WindowState {
  std::string label;
  std::string url;
  std::string title;
  Point position;  // outer position, physical pixels
  Size size;       // inner size, physical pixels
  double scale = 1.0;
  bool visible = false;
  bool focused = false;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool click_through = false;
  bool resizable = true;
  std::optional<WindowTheme> theme;
  std::optional<Color> background_color;
  // What of a transparent window shows where the window system cannot blend
  // it (no compositor runs): the union of these rectangles, logical pixels of
  // the window's inner area; empty: the whole window (Window::set_shape).
  std::vector<Rect> shape;
};

// Events a window reports to the application.
enum class WindowEventKind { Moved, Resized, ScaleChanged, Focused, Unfocused, CloseRequested, Destroyed };
struct WindowEvent {
  std::string label;
  WindowEventKind kind;
  Point position;  // Moved
  Size size;       // Resized
  double scale = 1.0;  // ScaleChanged
  // CloseRequested only: keeps the window open. Without it the framework
  // destroys the window once the handler has returned.
  std::function<void()> prevent;
};

// Labels are short identifiers: letters, digits and - _ : /
bool is_valid_window_label(std::string_view label);

}  // namespace tobri::fw
