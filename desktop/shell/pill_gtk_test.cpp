// The built app on the GTK backend, on a private X display with a window
// manager and a compositor: the panel page's pill is what shows of window
// `main` while it is collapsed, at the top centre of the screen at the
// appearance's size, and the rest of the window lets the desktop show
// through. A page whose process crashes loads again in a new one and draws
// the same pill. The screenshots go to TOBRI_SCREENSHOT_DIR (default:
// test-output) as gtk-pill.png and gtk-pill-after-crash.png.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/appearance/panel_style.h"
#include "core/appearance/resolved.h"
#include "desktop/testing/display.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;

using testing::Box;
using testing::describe;
using testing::differs;

Box not_background(const testing::Shot& shot, const std::array<int, 3>& background) {
  return testing::differing_box(shot, background);
}

// What the screen shows of the app once it has settled.
struct Drawn {
  std::optional<testing::Shot> shot;
  std::array<int, 3> background{};
  Box pill;          // the pixels that stand out from the desktop
  bool settled = false;
};

// The page draws the pill once it has loaded and its entrance has played:
// takes screenshots into `png` until the same pixels stand out twice in a row
// (at most 200 of them).
Drawn drawn_pill(const fs::path& png) {
  Drawn drawn;
  Box previous;
  for (int i = 0; i < 200; ++i) {
    drawn.shot = testing::screenshot(png);
    if (!drawn.shot) return drawn;
    // The bottom-left corner is far from window `main`: the desktop itself.
    drawn.background = drawn.shot->at(0, drawn.shot->height - 1);
    drawn.pill = not_background(*drawn.shot, drawn.background);
    if (!drawn.pill.empty() && drawn.pill == previous) {
      drawn.settled = true;
      return drawn;
    }
    previous = drawn.pill;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return drawn;
}

bool page_answered(const std::string& out, std::size_t times) {
  std::size_t found = 0;
  for (auto at = out.find("the page answered"); at != std::string::npos; at = out.find("the page answered", at + 1)) {
    ++found;
  }
  return found >= times || out.find("page probe failed") != std::string::npos;
}

// The app's web processes (its children that WebKit started for pages).
std::vector<pid_t> web_processes(pid_t app) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // /proc/PID/stat: "PID (COMM) STATE PPID ..."; the name can hold spaces.
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == app && stat.compare(open + 1, 15, "WebKitWebProces") == 0) found.push_back(std::stoi(name));
  }
  return found;
}

TEST(PillGtk, ThePillShowsAtTheTopCentreOnTheDesktopAndTheRestOfTheWindowIsSeeThrough) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh --compositor";
  const fs::path png = testing::screenshot_dir() / "gtk-pill.png";

  // Keep the pointer away from the pill, so that nothing opens the panel.
  ASSERT_TRUE(testing::run_shell("xdotool mousemove 5 1000"));
  testing::UserFolders folders;
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}, {"TOBRI_GTK_PROBE", "1"}});
  ASSERT_TRUE(app.wait_for_output([](const std::string& out) { return page_answered(out, 1); }, std::chrono::seconds(60)))
      << app.output() << app.errors();

  const auto appearance = core::appearance::resolve_appearance({}, std::nullopt);
  const auto& layout = appearance.layout;
  // The shoulders flare the pill's top corners out on both sides.
  const int shoulders = static_cast<int>(appearance.style.shoulders);
  const int pill_w = static_cast<int>(layout.pillWidth);
  const int pill_h = static_cast<int>(layout.pillHeight);
  const int window_w = static_cast<int>(core::appearance::default_panel_style().width + core::appearance::kWindowExtraWidth);
  const int window_h =
      static_cast<int>(core::appearance::default_panel_style().height + core::appearance::kWindowExtraHeight);

  const Drawn drawn = drawn_pill(png);
  ASSERT_TRUE(drawn.shot) << "no screenshot";
  ASSERT_FALSE(drawn.pill.empty()) << "nothing but the desktop on the screen; see " << png;
  ASSERT_TRUE(drawn.settled) << "the screen never settled; see " << png;
  const auto& shot = drawn.shot;
  const auto& background = drawn.background;
  const Box& pill = drawn.pill;

  // Only the pill stands out: centred, at the top, at the appearance's size
  // (with its shoulders; its edge may be softened by a pixel or two), and
  // not the whole window.
  const int centre_twice = pill.left + pill.right + 1;
  EXPECT_LE(std::abs(centre_twice - shot->width), 2) << describe(pill) << " on " << shot->width;
  EXPECT_LE(std::abs(pill.top - static_cast<int>(layout.pillOffsetY)), 1) << describe(pill);
  EXPECT_GE(pill.width(), pill_w - 2) << describe(pill);
  EXPECT_LE(pill.width(), pill_w + 2 * shoulders + 2) << describe(pill);
  EXPECT_LE(std::abs(pill.height() - pill_h), 2) << describe(pill);
  EXPECT_LT(pill.width(), window_w);
  EXPECT_LT(pill.height(), window_h);

  // The pill's middle is not the desktop; the window's lower corners are.
  const int mid_x = shot->width / 2;
  const int mid_y = static_cast<int>(layout.pillOffsetY) + pill_h / 2;
  EXPECT_TRUE(differs(shot->at(mid_x, mid_y), background));
  const int window_left = (shot->width - window_w) / 2;
  EXPECT_FALSE(differs(shot->at(window_left + 2, window_h - 3), background));
  EXPECT_FALSE(differs(shot->at(window_left + window_w - 3, window_h - 3), background));

  EXPECT_TRUE(testing::ends_cleanly_on_interrupt(app));
}

TEST(PillGtk, APageWhoseProcessCrashesLoadsAgainAndDrawsThePillAsBefore) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh --compositor";
  const fs::path png = testing::screenshot_dir() / "gtk-pill-after-crash.png";
  ASSERT_TRUE(testing::run_shell("xdotool mousemove 5 1000"));
  testing::UserFolders folders;
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}, {"TOBRI_GTK_PROBE", "1"}});
  ASSERT_TRUE(app.wait_for_output([](const std::string& out) { return page_answered(out, 1); }, std::chrono::seconds(60)))
      << app.output() << app.errors();
  const Drawn before = drawn_pill(png);
  ASSERT_TRUE(before.settled) << "the screen never settled; see " << png;

  // The page's process dies as a crash would end it.
  const auto killed = web_processes(app.pid());
  ASSERT_FALSE(killed.empty()) << "no web process under the app";
  for (const pid_t pid : killed) ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(app.wait_for_output([](const std::string& out) { return page_answered(out, 2); }, std::chrono::seconds(60)))
      << app.output() << app.errors();
  EXPECT_NE(app.output().find("window `main`: the page's process ended (it crashed); the page loads again"),
            std::string::npos)
      << app.output();

  // The same pill in the same place, drawn by the new process.
  const Drawn after = drawn_pill(png);
  ASSERT_TRUE(after.settled) << "the screen never settled; see " << png;
  EXPECT_EQ(after.pill, before.pill) << describe(after.pill) << " after, " << describe(before.pill) << " before";
  EXPECT_TRUE(differs(after.shot->at(after.shot->width / 2, before.pill.top + before.pill.height() / 2), after.background));
  for (const pid_t pid : web_processes(app.pid())) {
    EXPECT_EQ(std::count(killed.begin(), killed.end(), pid), 0) << "the killed process " << pid << " still runs";
  }
  EXPECT_TRUE(testing::ends_cleanly_on_interrupt(app));
}

}  // namespace
}  // namespace tobri::desktop
