// The pin drag loop on the GTK backend, on a private X display with a window
// manager and the real clocks: xdotool presses the button, moves the real
// pointer and releases it; the window follows and stays where the button
// went up. Kept at the bottom at run time, the window carries
// _NET_WM_STATE_BELOW, and on top again _NET_WM_STATE_ABOVE instead.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "desktop/shell/pin_drag.h"
#include "desktop/testing/display.h"
#include "framework/gtk/gtk.h"
#include "framework/testing/test_env.h"

namespace tobri::desktop {
namespace {

// The X window of the visible window titled `title`.
std::optional<std::string> x_window(const std::string& title) {
  std::optional<std::string> id;
  (void)testing::poll_until([&] { return (id = testing::visible_window(title)).has_value(); });
  return id;
}

// Waits (by asking again, up to a bound) until the window manager has put
// `wanted` into the window's _NET_WM_STATE and `unwanted` out of it.
bool wm_state_becomes(const std::string& id, const std::string& wanted, const std::string& unwanted) {
  return testing::poll_until([&] {
    const auto state = testing::run_shell("xprop -id " + id + " _NET_WM_STATE");
    return state && state->find(wanted) != std::string::npos && state->find(unwanted) == std::string::npos;
  });
}

// Drags window pin-drag, grabbed at 10,10, until the button goes up.
fw::Task<void> drag_and_record(fw::AppHandle app, std::optional<Expected<DragEnd, CommandError>>* ended,
                               std::atomic<bool>* done) {
  auto drag = run_pin_drag(app, "pin-drag", Grab{300, 200, 10, 10}, true);
  *ended = co_await std::move(drag);
  *done = true;
  done->notify_all();
}

TEST(PinDragGtk, AWindowFollowsARealPointerDragAndStaysWhereTheButtonWentUp) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-display.sh --wm";
  fw::testing::TestEnv env;
  ASSERT_TRUE(fw::gtk::open_display());
  fw::Builder builder(fw::gtk::make_gtk_backend());
  auto built = std::move(builder).build(fw::testing::TestEnv::config());
  ASSERT_TRUE(built) << built.error().message;
  auto app = std::move(built).value();

  std::optional<Expected<DragEnd, CommandError>> ended;
  std::optional<std::string> below, above;
  std::atomic<bool> done{false};
  std::map<std::string, int> landed;
  std::jthread hand;
  app->run([&](const fw::AppHandle& handle, const fw::RunEvent& event) {
    if (event.kind != fw::RunEvent::Kind::Ready) return;
    fw::WindowOptions options;
    options.label = "pin-drag";
    options.url = "index.html";
    options.title = "Pinned drag";
    options.width = 300;
    options.height = 200;
    options.x = 100;
    options.y = 100;
    options.decorations = false;
    options.focused = false;
    ASSERT_TRUE(handle.create_window(options));
    hand = std::jthread([&, handle] {
      const auto id = x_window("Pinned drag");
      ASSERT_TRUE(id) << "the window is not on the screen";
      // The layers at run time, as the window manager sees them.
      ASSERT_TRUE(fw::Window(handle, "pin-drag").set_always_on_bottom(true));
      if (wm_state_becomes(*id, "_NET_WM_STATE_BELOW", "_NET_WM_STATE_ABOVE")) below = "below";
      ASSERT_TRUE(fw::Window(handle, "pin-drag").set_always_on_top(true));
      if (wm_state_becomes(*id, "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_BELOW")) above = "above";

      // The button goes down before the drag starts, as when a page asks for it.
      ASSERT_TRUE(testing::run_shell("xdotool mousemove 110 110 mousedown 1"));
      handle.runtime().spawn(drag_and_record(handle, &ended, &done));
      const bool moved = testing::run_shell("xdotool sleep 0.2 mousemove 400 300 sleep 0.2 mousemove 700 600 sleep 0.2 mouseup 1")
                             .has_value();
      done.wait(false);
      // Where the window system has the window now.
      for (int attempt = 0; moved && attempt < 500; ++attempt) {
        const auto geometry = testing::run_shell("xdotool getwindowgeometry --shell " + *id);
        if (!geometry) continue;
        landed = testing::shell_values(*geometry);
        if (landed["X"] == 690 && landed["Y"] == 590) break;
      }
      handle.exit(0);
    });
  });
  hand.join();
  EXPECT_EQ(below, "below");
  EXPECT_EQ(above, "above");
  ASSERT_TRUE(ended);
  ASSERT_TRUE(*ended) << ended->error().message;
  EXPECT_EQ(**ended, (DragEnd{690, 590, 700, 600, false}));
  EXPECT_EQ(landed["X"], 690);
  EXPECT_EQ(landed["Y"], 590);
}

}  // namespace
}  // namespace tobri::desktop
