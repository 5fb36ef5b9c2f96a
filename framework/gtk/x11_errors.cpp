// X errors on GDK's connection. A window of the app that another client
// destroyed (xdotool windowclose, a window manager's kill) still has
// requests on their way from the toolkit, the web view and cairo, and the
// server answers them with errors on resources that no longer exist
// (BadWindow, BadDrawable, Render's BadPicture). GDK ends the process on any
// error that no error trap of its own expects, and such an error may be read
// while GDK holds one of its short traps, when no handler of ours is in
// place. So one GDK error trap stays pushed for the life of the display:
// every error GDK's own traps do not take is let go there, and the window is
// forgotten once its destruction arrives (gtk_windows.cpp). GDK's own traps
// inside it see their errors as before.
#include <gdk/gdk.h>

#include "framework/gtk/gtk_backend.h"

// Last: Xlib (through gdkx.h) defines Status as a macro, which the
// framework's type of that name must not meet.
#include <gdk/gdkx.h>
#undef Status

namespace tobri::fw::gtk {

namespace {
bool pushed = false;  // main thread, once
}  // namespace

bool vanished_windows_tolerated() { return pushed; }

void tolerate_vanished_windows() {
  GdkDisplay* display = gdk_display_get_default();
  if (pushed || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  gdk_x11_display_error_trap_push(display);  // never popped
  pushed = true;
}

}  // namespace tobri::fw::gtk
