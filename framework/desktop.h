// The desktop around the app, as the shell watches it: the pointer, the time
// since the user's last input (alone or read together), the other programs' top-level windows in
// stacking order and the foreground window. Plain data; the backends fill it
// in (framework/backend.h) and AppHandle hands it out from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/types.h"

namespace tobri::fw {

// The system's handle of a top-level window (an X11 window id on X11).
using NativeWindowId = uint64_t;

// The pointer in the virtual screen, physical pixels, and whether its primary
// button is down.
struct PointerState {
  Point position;
  bool primary_down = false;
};

// The pointer and the time since the last input, read together: what the
// shell's hover watch asks for on each of its turns. The window system is
// asked once for both (one request-reply exchange on X11). Each part is none
// when the window system cannot tell it (the pointer on another screen, no
// idle time).
struct InputSample {
  std::optional<PointerState> pointer;
  std::optional<uint64_t> idle_ms;  // milliseconds since the user's last keyboard or pointer input
};

// One top-level window as the window manager reports it.
struct DesktopWindow {
  NativeWindowId id = 0;
  std::string class_name;  // the window class ("WM_CLASS" on X11)
  Rect frame;              // physical pixels, in the virtual screen
  int64_t pid = 0;         // the owning process (of its owner window, when it has one); 0 unknown
  bool visible = true;
  bool minimized = false;
  bool maximized = false;
  bool full_screen = false;    // the window manager's full-screen state
  bool sizing_border = true;   // the user can resize it from its border
  bool tool = false;           // a tool window (a utility or dock palette)
  bool click_through = false;  // input passes through it to what lies below
  bool cloaked = false;        // mapped but not shown by the compositor
};

// The window that has the keyboard focus among all programs' windows.
struct ForegroundWindow {
  NativeWindowId id = 0;
  int64_t pid = 0;  // the owning process; the app's own windows carry its pid
};

}  // namespace tobri::fw
