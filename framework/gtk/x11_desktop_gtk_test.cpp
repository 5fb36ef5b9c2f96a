// The desktop around the app on a real X display: the pointer and the idle
// time read together are where xdotool put the pointer and what the
// MIT-SCREEN-SAVER extension says on its own, the primary button included.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "framework/gtk/x11_desktop.h"

// Last: Xlib defines Status as a macro, which the framework's type of that
// name must not meet.
#include <X11/Xlib.h>
#undef Status

namespace tobri::fw::gtk {
namespace {

using namespace std::chrono_literals;

// Generous: the display answers in its own time on a busy machine.
constexpr auto kDeadline = 30s;

bool xdotool(const std::string& args) { return std::system(fmt::format("xdotool {}", args).c_str()) == 0; }

// Asks again until `done` holds or the deadline passes.
bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST(X11Desktop, ThePointerAndTheIdleTimeReadTogetherAreTheDisplays) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display: run under scripts/with-display.sh";
  init_x11_threads();
  X11Desktop desktop;

  // The screen's size as the X server reports it: its middle and its far corner are cases.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int height = DisplayHeight(display, DefaultScreen(display));
  XCloseDisplay(display);
  ASSERT_GT(width, 17);
  ASSERT_GT(height, 23);

  struct Case {
    int x;
    int y;
  };
  for (const Case c : {Case{17, 23}, Case{width / 2, height / 2}, Case{width - 1, height - 1}}) {
    Result<InputSample> sample = fail(ErrorCode::Other, "not read");
    // Moved again while it is not there: a window manager just started may
    // still put the pointer back.
    EXPECT_TRUE(eventually([&] {
      if (!xdotool(fmt::format("mousemove {} {}", c.x, c.y))) return false;
      sample = desktop.input_sample();
      return sample && sample->pointer && sample->pointer->position.x == c.x && sample->pointer->position.y == c.y;
    })) << c.x << "," << c.y;
    ASSERT_TRUE(sample && sample->pointer);
    EXPECT_FALSE(sample->pointer->primary_down);
    // The same as the two readings asked one after the other.
    const auto alone = desktop.pointer();
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->position.x, c.x);
    EXPECT_EQ(alone->position.y, c.y);
  }

  // The idle time lies between the extension's own readings before and after.
  const auto before = desktop.idle_ms();
  ASSERT_TRUE(before) << before.error().message;
  const auto sample = desktop.input_sample();
  const auto after = desktop.idle_ms();
  ASSERT_TRUE(sample && sample->idle_ms && after);
  EXPECT_LE(*before, *sample->idle_ms);
  EXPECT_LE(*sample->idle_ms, *after);
  // The pointer moved: the idle time starts again. It is let grow to 3 s
  // first, so that a look after the move that comes late on a busy machine
  // still finds it smaller.
  constexpr uint64_t kIdle = 3000;
  ASSERT_TRUE(eventually([&] { return desktop.idle_ms() && *desktop.idle_ms() >= kIdle; }));
  ASSERT_TRUE(xdotool("mousemove 300 300"));
  EXPECT_TRUE(eventually([&] {
    const auto again = desktop.input_sample();
    return again && again->idle_ms && *again->idle_ms < kIdle;
  }));

  // The primary button, held and let go.
  ASSERT_TRUE(xdotool("mousedown 1"));
  EXPECT_TRUE(eventually([&] {
    const auto down = desktop.input_sample();
    return down && down->pointer && down->pointer->primary_down;
  }));
  ASSERT_TRUE(xdotool("mouseup 1"));
  EXPECT_TRUE(eventually([&] {
    const auto up = desktop.input_sample();
    return up && up->pointer && !up->pointer->primary_down;
  }));
}

}  // namespace
}  // namespace tobri::fw::gtk
