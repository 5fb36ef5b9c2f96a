// Where a window shows, read from the X server, for a window another client
// has just destroyed: the server answers every read with an error, and the
// answer must be "gone", never the unset values the reads leave behind (they
// were once stored as a pin's place and size, and the pin came back
// covering the screen).
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>

#include "framework/gtk/gtk_backend.h"

// Last: Xlib (through gdkx.h) defines Status as a macro, which the
// framework's type of that name must not meet.
#include <gdk/gdkx.h>
#undef Status

namespace tobri::fw::gtk {
namespace {

TEST(ShownGeometry, AWindowAnotherClientDestroyedReadsAsGoneBeforeItsDestroyIsHandled) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display: run under scripts/with-display.sh";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  // As the app runs: the errors of a vanished window do not end the process.
  tolerate_vanished_windows();

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 260, 200);
  gtk_window_move(GTK_WINDOW(window), 100, 120);
  gtk_widget_show(window);
  while (!gtk_widget_get_mapped(window)) gtk_main_iteration();
  GdkWindow* surface = gtk_widget_get_window(window);
  ASSERT_NE(surface, nullptr);

  // Shown: the X server's own values.
  const auto shown = read_shown_geometry(GTK_WINDOW(window));
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->width, 260);
  EXPECT_EQ(shown->height, 200);

  // Another client destroys it; GTK has not heard of it yet (its main loop
  // does not run again before the read).
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  XDestroyWindow(other, GDK_WINDOW_XID(surface));
  XSync(other, False);
  XCloseDisplay(other);

  const auto gone = read_shown_geometry(GTK_WINDOW(window));
  EXPECT_FALSE(gone.has_value()) << "read " << gone->x << "," << gone->y << " " << gone->width << "x" << gone->height;
}

}  // namespace
}  // namespace tobri::fw::gtk
