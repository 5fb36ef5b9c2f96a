// The settings window of the built app on the GTK backend, on a private X
// display with a window manager: the open shortcut opens the panel, a click
// on the gear in the panel's header opens window `settings`, titled "Tobri
// Galdrum Settings", whose page draws its sidebar; the window manager's close
// shuts it while the app keeps running, and SIGINT then ends the app with
// exit code 0. A screenshot of the window goes to the test output. A
// settings window that another client destroys is opened anew on the next ask;
// each asks the window manager for a dark frame.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/appearance/resolved.h"
#include "desktop/testing/display.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSettingsTitle = "Tobri Galdrum Settings";

// The gear's middle in window `main` as the panel page lays its header out:
// the panel sits centred between the window's side margins with 14 px of
// padding, and the header's actions end with the gear, a 4 px gap and the
// 28 px hide button, all centred in the 46 px high header.
constexpr int kGearFromRight = static_cast<int>(core::appearance::kWindowExtraWidth / 2) + 14 + 28 + 4 + 14;
constexpr int kGearFromTop = 46 / 2;

// The window's own background, #161619, shown until its page paints.
constexpr std::array<int, 3> kSettingsGround{0x16, 0x16, 0x19};

// The box of the screen's pixels in the window's background colour, and the
// count of the pixels in it that differ: the page's own drawing.
int drawn_pixels(const testing::Shot& shot, testing::Box& ground) {
  ground = testing::Box{shot.width, shot.height, -1, -1};
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (testing::differs(shot.at(x, y), kSettingsGround)) continue;
      ground.left = std::min(ground.left, x);
      ground.top = std::min(ground.top, y);
      ground.right = std::max(ground.right, x);
      ground.bottom = std::max(ground.bottom, y);
    }
  }
  if (ground.empty()) return 0;
  int count = 0;
  for (int y = ground.top; y <= ground.bottom; ++y) {
    for (int x = ground.left; x <= ground.right; ++x) {
      if (testing::differs(shot.at(x, y), kSettingsGround)) ++count;
    }
  }
  return count;
}

// The frame variant a window asks the window manager for, as xprop reads it:
// `_GTK_THEME_VARIANT(UTF8_STRING) = "dark"`.
bool asks_for_dark_frame(const std::string& id) {
  const auto read = testing::run_shell("xprop -id " + id + " _GTK_THEME_VARIANT");
  return read && read->find("= \"dark\"") != std::string::npos;
}

TEST(SettingsWindowGtk, ThePanelsGearOpensTheSettingsWindowWithItsPageDrawnAndItsCloseLeavesTheAppRunning) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh";
  testing::UserFolders folders;
  ASSERT_TRUE(testing::run_shell("xdotool mousemove 640 1000"));
  const auto root = testing::window_below_pointer();
  ASSERT_TRUE(root);
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}});

  // The open shortcut pins the panel open.
  ASSERT_TRUE(app.wait_for_output([](const std::string& out) { return out.find("toggle hotkey: ") != std::string::npos; },
                                  std::chrono::seconds(60)))
      << app.output() << app.errors();
  std::optional<std::string> main_id;
  ASSERT_TRUE(testing::poll_until([&] { return (main_id = testing::visible_window("Tobri Galdrum")).has_value(); }))
      << app.output() << app.errors();
  ASSERT_TRUE(testing::pin_panel_open(app)) << app.output() << app.errors();
  const auto main_geometry = testing::run_shell("xdotool getwindowgeometry --shell " + *main_id);
  ASSERT_TRUE(main_geometry);
  const auto main_window = testing::shell_values(*main_geometry);
  const int gear_x = main_window.at("X") + main_window.at("WIDTH") - kGearFromRight;
  const int gear_y = main_window.at("Y") + kGearFromTop;

  // The open panel takes the pointer where the gear is (the collapsed one
  // lets it through); a click that reached the desktop instead would take the
  // focus from the pinned panel and close it.
  ASSERT_TRUE(testing::run_shell("xdotool mousemove " + std::to_string(gear_x) + " " + std::to_string(gear_y)));
  ASSERT_TRUE(testing::poll_until([&] { return testing::window_below_pointer() != root; },
                                  std::chrono::seconds(30)))
      << "the panel did not open\n" << app.output() << app.errors();

  // The gear answers once the panel's page has laid the header out, its
  // opening over; a click before lands on the panel's ground.
  std::optional<std::string> id;
  ASSERT_TRUE(testing::poll_until(
      [&] {
        if (!testing::run_shell("xdotool click 1")) return false;
        return testing::poll_until([&] { return (id = testing::visible_window(kSettingsTitle)).has_value(); },
                                   std::chrono::seconds(2));
      },
      std::chrono::seconds(60)))
      << "no settings window after clicking (" << gear_x << ", " << gear_y << ") in " << *main_geometry << "\n"
      << app.output() << app.errors();
  ASSERT_TRUE(testing::run_shell("xdotool mousemove 640 1000"));

  const auto geometry = testing::run_shell("xdotool getwindowgeometry --shell " + *id);
  ASSERT_TRUE(geometry);
  const auto window = testing::shell_values(*geometry);
  EXPECT_EQ(window.at("WIDTH"), 920) << *geometry;
  EXPECT_EQ(window.at("HEIGHT"), 660) << *geometry;

  // The page has drawn: where the window shows (its background colour),
  // the page's sidebar and texts show too.
  const fs::path png = testing::screenshot_dir() / "gtk-settings-window.png";
  testing::Box ground;
  int drawn = 0;
  EXPECT_TRUE(testing::poll_until(
      [&] {
        const auto shot = testing::screenshot(png);
        if (!shot) return false;
        drawn = drawn_pixels(*shot, ground);
        return ground.width() >= 800 && ground.height() >= 500 && drawn > 2000;
      },
      std::chrono::seconds(60)))
      << drawn << " drawn pixels in the window's " << testing::describe(ground) << "\n" << app.output() << app.errors();

  // The window manager's close (Alt+F4's, asked for whatever has the focus)
  // shuts the window; the app keeps running with window `main`.
  ASSERT_TRUE(testing::close_as_window_manager(*id));
  // Gone or unmapped: xwininfo no longer finds it, or finds it not viewable.
  EXPECT_TRUE(testing::poll_until(
      [&] {
        const auto info = testing::run_shell("xwininfo -id " + *id + " 2>/dev/null");
        return !info || info->find("IsViewable") == std::string::npos;
      },
      std::chrono::seconds(30)))
      << app.output() << app.errors();
  EXPECT_FALSE(app.wait(std::chrono::milliseconds(0))) << app.output() << app.errors();
  // (xdotool's search fails when a window goes away while it looks, so it looks again.)
  EXPECT_TRUE(testing::poll_until([] { return testing::visible_window("Tobri Galdrum").has_value(); }))
      << app.output() << app.errors();

  EXPECT_TRUE(testing::ends_cleanly_on_interrupt(app));
}

// Another client destroys the settings window (xdotool windowclose, as a
// window manager's kill does): the app runs on, and the next ask for
// settings (here an install link handed over by a second start) opens a new
// settings window.
TEST(SettingsWindowGtk, ASettingsWindowDestroyedOutsideTheAppOpensAnewOnTheNextAsk) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh";
  testing::UserFolders folders;
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}});
  ASSERT_TRUE(app.wait_for_output([](const std::string& out) { return out.find("toggle hotkey: ") != std::string::npos; },
                                  std::chrono::seconds(60)))
      << app.output() << app.errors();
  const auto ask_for_settings = [&]() -> std::optional<std::string> {
    testing::AppProcess second(folders, {"tobri-galdrum://plugin/install?id=acme.weather"}, {{"DISPLAY", display}});
    EXPECT_EQ(second.wait(), 0) << second.output() << second.errors();
    std::optional<std::string> id;
    testing::poll_until([&] { return (id = testing::visible_window(kSettingsTitle)).has_value(); },
                        std::chrono::seconds(60));
    return id;
  };

  const auto first = ask_for_settings();
  ASSERT_TRUE(first) << app.output() << app.errors();
  // The open window keeps its dark frame past GTK's own writing of the variant.
  EXPECT_TRUE(testing::poll_until([&] { return asks_for_dark_frame(*first); }))
      << testing::run_shell("xprop -id " + *first + " _GTK_THEME_VARIANT").value_or("(no answer)");
  ASSERT_TRUE(testing::run_shell("xdotool windowclose " + *first));
  ASSERT_TRUE(testing::poll_until([&] { return !testing::run_shell("xwininfo -id " + *first + " 2>/dev/null"); },
                                  std::chrono::seconds(30)))
      << app.output() << app.errors();
  ASSERT_FALSE(app.wait(std::chrono::milliseconds(0))) << app.output() << app.errors();

  const auto second = ask_for_settings();
  ASSERT_TRUE(second) << "no settings window after the first was destroyed\n" << app.output() << app.errors();
  EXPECT_NE(*second, *first);
  EXPECT_TRUE(testing::poll_until([&] { return asks_for_dark_frame(*second); }));
  EXPECT_FALSE(app.wait(std::chrono::milliseconds(0))) << app.output() << app.errors();
  EXPECT_TRUE(testing::ends_cleanly_on_interrupt(app));
}

}  // namespace
}  // namespace tobri::desktop
