// X errors on GDK's connection that only say a window is gone: a window of
// the app that another client destroyed (xdotool windowclose, a window
// manager's kill) still has requests on their way, or events the toolkit and
// the web view handle before they learn of the loss, and the server answers
// them with errors on resources that no longer exist. GDK ends the process on
// any error it did not expect; these are logged and let go, and the window is
// forgotten once its destruction arrives (gtk_windows.cpp). Every other error
// goes to GDK's handler as before.
#include "framework/app_core.h"
#include "framework/gtk/gtk_backend.h"
#include "framework/log.h"

// Last: Xlib (through gdkx.h) defines Status as a macro, which the
// framework's type of that name must not meet.
#include <gdk/gdkx.h>
#undef Status

namespace tobri::fw::gtk {
namespace {

Display* gdk_display = nullptr;
int render_errors = -1;  // the Render extension's first error code; -1 without it
XErrorHandler gdk_handler = nullptr;

// Render's BadPicture: a picture of a window's surface that went with the window.
constexpr int kRenderBadPicture = 1;

bool names_a_vanished_resource(const XErrorEvent& error) {
  if (error.error_code == BadWindow || error.error_code == BadDrawable) return true;
  return render_errors >= 0 && error.error_code == render_errors + kRenderBadPicture;
}

int on_x_error(Display* display, XErrorEvent* error) {
  if (display == gdk_display && names_a_vanished_resource(*error)) {
    log::info(kFrameworkLogTarget, "X error {} on resource {:#x} (request {}.{}): gone from the display; ignored",
              static_cast<int>(error->error_code), static_cast<unsigned long>(error->resourceid),
              static_cast<int>(error->request_code), static_cast<int>(error->minor_code));
    return 0;
  }
  return gdk_handler != nullptr ? gdk_handler(display, error) : 0;
}

}  // namespace

void tolerate_vanished_windows() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display) || gdk_display != nullptr) return;
  gdk_display = gdk_x11_display_get_xdisplay(display);
  int opcode = 0;
  int event_base = 0;
  int error_base = 0;
  if (XQueryExtension(gdk_display, "RENDER", &opcode, &event_base, &error_base)) render_errors = error_base;
  gdk_handler = XSetErrorHandler(on_x_error);
}

}  // namespace tobri::fw::gtk
