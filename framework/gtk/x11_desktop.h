// The desktop around the app on X11, read on a connection of its own (never
// GDK's, which belongs to the main thread): the pointer (XQueryPointer), the
// time since the last input (the MIT-SCREEN-SAVER extension), both together
// through the connection's XCB side, the window
// stack and states (EWMH: _NET_CLIENT_LIST_STACKING, _NET_WM_STATE,
// _NET_WM_WINDOW_TYPE, _NET_WM_PID, _NET_FRAME_EXTENTS), the active window
// (_NET_ACTIVE_WINDOW) and activation (its client message). Any thread: one
// lock guards the connection. Private to framework/gtk.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/desktop.h"
#include "framework/types.h"

namespace tobri::fw::gtk {

// Tells Xlib that more than one thread will use it; before its first call.
void init_x11_threads();

// A shown top-level window's title and the process that owns the window.
struct TitledWindow {
  int64_t pid = 0;  // _NET_WM_PID; 0 unknown
  std::string title;
};

class X11Desktop {
 public:
  X11Desktop();
  ~X11Desktop();
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  Result<PointerState> pointer();
  Result<uint64_t> idle_ms();
  // The pointer and the idle time in one exchange: both requests go out on
  // the connection's XCB side together and both replies are awaited once.
  Result<InputSample> input_sample();
  Result<std::vector<DesktopWindow>> windows();
  Result<std::optional<ForegroundWindow>> foreground();
  Status activate(NativeWindowId id);
  // The shown top-level windows the window manager lists (_NET_CLIENT_LIST,
  // in its order) with their titles (_NET_WM_NAME, else WM_NAME): valid
  // UTF-8 of at most 511 characters; windows without a title are left out.
  Result<std::vector<TitledWindow>> titled_windows();

 private:
  struct Connection;
  // Opens the connection on first use; an error when there is no display.
  Result<Connection*> connection();

  std::mutex mutex_;  // guards the connection
  std::unique_ptr<Connection> connection_;
};

}  // namespace tobri::fw::gtk
