// The built app on the GTK backend, on a private X display with a window
// manager and a compositor: the panel page's pill is what shows of window
// `main` while it is collapsed, at the top centre of the screen at the
// appearance's size, and the rest of the window lets the desktop show
// through. The screenshot goes to TOBRI_SCREENSHOT_DIR (default:
// test-output) as gtk-pill.png.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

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

TEST(PillGtk, ThePillShowsAtTheTopCentreOnTheDesktopAndTheRestOfTheWindowIsSeeThrough) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh --compositor";
  const fs::path png = testing::screenshot_dir() / "gtk-pill.png";

  // Keep the pointer away from the pill, so that nothing opens the panel.
  ASSERT_TRUE(testing::run_shell("xdotool mousemove 5 1000"));
  testing::UserFolders folders;
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}, {"TOBRI_GTK_PROBE", "1"}});
  ASSERT_TRUE(app.wait_for_output([](const std::string& out) {
    return out.find("the page answered") != std::string::npos || out.find("page probe failed") != std::string::npos;
  }, std::chrono::seconds(60)))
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

  // The page draws the pill once it has loaded and its entrance has played:
  // take screenshots until the same pixels stand out twice in a row (at most
  // 200 of them).
  std::optional<testing::Shot> shot;
  std::array<int, 3> background{};
  Box previous;
  Box pill;
  for (int i = 0; i < 200; ++i) {
    shot = testing::screenshot(png);
    ASSERT_TRUE(shot) << "no screenshot";
    // The bottom-left corner is far from window `main`: the desktop itself.
    background = shot->at(0, shot->height - 1);
    pill = not_background(*shot, background);
    if (!pill.empty() && pill == previous) break;
    previous = pill;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(pill.empty()) << "nothing but the desktop on the screen; see " << png;
  ASSERT_EQ(pill, previous) << "the screen never settled; see " << png;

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

}  // namespace
}  // namespace tobri::desktop
