// The open shortcut on a real X display: a key press made with xdotool goes
// through the app's key grab to its shortcut handler, which pins the panel
// open (window `main` then takes the pointer) and, pressed again, closes it
// (the pointer goes through to what lies below again). A key held down counts
// as one press however often the display repeats it.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/testing/display.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

// What the display shows when a step fails: the pointer, the window under it
// and the window holding the keyboard focus.
std::string display_state() {
  return "pointer: " + testing::run_shell("xdotool getmouselocation --shell 2>&1").value_or("?") +
         "focus: " + testing::run_shell("xdotool getwindowfocus getwindowname 2>&1").value_or("?");
}

TEST(HotkeyGtk, TheOpenShortcutPinsThePanelOnceHoweverLongItIsHeldAndClosesIt) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh";
  testing::UserFolders folders;
  const auto screen = testing::screen_size();
  ASSERT_TRUE(screen);
  const std::string middle = std::to_string(screen->width / 2);  // window `main`'s, at the top centre
  ASSERT_TRUE(testing::run_shell("xdotool mousemove " + middle + " " + std::to_string(screen->height - 24)));
  const auto root = testing::window_below_pointer();
  ASSERT_TRUE(root);
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}});
  // The open shortcut is the first candidate nobody else holds.
  ASSERT_TRUE(app.wait_for_output([](const std::string& out) { return out.find("toggle hotkey: ") != std::string::npos; },
                                  std::chrono::seconds(60)))
      << app.output() << app.errors();
  const std::string out = app.output();
  const auto at = out.find("toggle hotkey: ") + std::string("toggle hotkey: ").size();
  const std::string accelerator = out.substr(at, out.find('\n', at) - at);
  ASSERT_EQ(accelerator, "Alt+Backquote") << out;
  ASSERT_TRUE(testing::poll_until([] { return testing::visible_window("Tobri Galdrum").has_value(); })) << app.output();

  // Inside the collapsed panel's area the pointer reaches what lies below.
  ASSERT_TRUE(testing::run_shell("xdotool mousemove " + middle + " 200"));
  ASSERT_TRUE(testing::poll_until([&] { return testing::window_below_pointer() == root; })) << app.output();

  // Held down past the display's auto-repeat delay (660 ms) the key repeats
  // its press; the panel opens once and stays open.
  ASSERT_TRUE(testing::run_shell("xdotool keydown alt+grave"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(testing::run_shell("xdotool keyup grave keyup alt"));
  EXPECT_TRUE(testing::poll_until([&] { return testing::window_below_pointer() != root; }))
      << display_state() << app.output() << app.errors();
  ASSERT_TRUE(testing::run_shell("xdotool key alt+grave"));
  EXPECT_TRUE(testing::poll_until([&] { return testing::window_below_pointer() == root; }))
      << display_state() << app.output() << app.errors();
  // Two presses, two answers: nothing counted the repeats.
  ASSERT_TRUE(app.wait_for_output([](const std::string& out) { return out.find("closing the panel") != std::string::npos; },
                                  std::chrono::seconds(20)));
  std::vector<std::string> answers;
  const std::string log = app.output();
  for (auto at = log.find("open shortcut pressed: "); at != std::string::npos; at = log.find("open shortcut pressed: ", at + 1)) {
    const auto from = at + std::string("open shortcut pressed: ").size();
    answers.push_back(log.substr(from, log.find('\n', from) - from));
  }
  EXPECT_EQ(answers, (std::vector<std::string>{"pinning the panel open", "closing the panel"})) << log;

  app.signal(SIGINT);
  EXPECT_TRUE(app.wait(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace tobri::desktop
