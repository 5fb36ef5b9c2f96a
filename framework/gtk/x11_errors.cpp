// X errors on GDK's connection. A window of the app that another client
// destroyed (xdotool windowclose, a window manager's kill) still has
// requests on their way from the toolkit, the web view and cairo, and the
// server answers them with errors on resources that no longer exist
// (BadWindow, BadDrawable, Render's BadPicture). GDK ends the process on any
// error that no error trap of its own expects, and such an error may be read
// while GDK holds one of its short traps, when no handler of ours is in
// place. So one GDK error trap stays pushed for the life of the display:
// every error GDK's own traps do not take is let go there. GDK's own traps
// inside it see their errors as before. The window is forgotten as soon as
// its DestroyNotify arrives, before GDK takes it down
// (watch_destroyed_windows): GTK tearing a toplevel down after GDK has
// dropped its frame clock reports criticals. The window's "destroy" signal
// (gtk_windows.cpp) stays the fallback.
//
// A lost connection (the X server gone, or xkill on any window of the app,
// which ends the client that made it) cannot be survived: GDK ends the
// process at once. The log says so first.
#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <optional>

#include "framework/app_core.h"
#include "framework/gtk/gtk_backend.h"
#include "framework/log.h"

// Last: Xlib (through gdkx.h) defines Status as a macro, which the
// framework's type of that name must not meet.
#include <gdk/gdkx.h>
#undef Status

namespace tobri::fw::gtk {

namespace {
bool pushed = false;  // main thread, once
XIOErrorHandler gdk_io_handler = nullptr;  // set once, before any other thread talks to X

int on_display_lost(Display* display) {
  const char* name = DisplayString(display);
  log::error(kFrameworkLogTarget, "lost the connection to the X display {}; the app ends",
             name != nullptr ? name : "(unknown)");
  log::flush();
  if (gdk_io_handler != nullptr) return gdk_io_handler(display);
  return 1;  // Xlib then ends the process
}
}  // namespace

bool vanished_windows_tolerated() { return pushed; }

GdkFilterReturn GtkBackend::watch_destroyed_windows(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != DestroyNotify) return GDK_FILTER_CONTINUE;
  auto* backend = static_cast<GtkBackend*>(data);
  for (auto& [label, win] : backend->windows_) {
    GdkWindow* gdk = gtk_widget_get_window(win->window);
    if (gdk == nullptr || !GDK_IS_X11_WINDOW(gdk) || gdk_x11_window_get_xid(gdk) != event->xdestroywindow.window) {
      continue;
    }
    // Takes the window out of windows_: nothing more of the loop.
    backend->on_destroyed_outside(*win);
    break;
  }
  // GDK then finds its window already destroyed and only lets go of it.
  return GDK_FILTER_CONTINUE;
}

std::optional<GdkRectangle> read_shown_geometry(GtkWindow* toplevel) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(toplevel));
  if (surface == nullptr || !GDK_IS_X11_WINDOW(surface)) return std::nullopt;
  GdkDisplay* display = gdk_window_get_display(surface);
  gdk_x11_display_error_trap_push(display);
  int x = 0;
  int y = 0;
  gtk_window_get_position(toplevel, &x, &y);
  // The size from Xlib itself, whose answer says whether the window is still
  // there (GDK's own read leaves its values unset when it is not); read
  // after the place, so a window gone before either read is seen as gone.
  ::Window root = 0;
  int left = 0;
  int top = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border = 0;
  unsigned depth = 0;
  const int read = XGetGeometry(GDK_WINDOW_XDISPLAY(surface), GDK_WINDOW_XID(surface), &root, &left, &top, &width,
                                &height, &border, &depth);
  const int error = gdk_x11_display_error_trap_pop(display);
  if (read == 0 || error != 0) return std::nullopt;
  const int scale = gdk_window_get_scale_factor(surface);
  return GdkRectangle{x, y, static_cast<int>(width) / scale, static_cast<int>(height) / scale};
}

void tolerate_vanished_windows() {
  GdkDisplay* display = gdk_display_get_default();
  if (pushed || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  gdk_x11_display_error_trap_push(display);  // never popped
  pushed = true;
  gdk_io_handler = XSetIOErrorHandler(on_display_lost);
}

}  // namespace tobri::fw::gtk
