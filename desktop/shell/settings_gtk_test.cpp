// The settings window of the built app on the GTK backend, on a private X
// display with a window manager: the open shortcut opens the panel, a click
// on the gear in the panel's header opens window `settings`, titled "Tobri
// Galdrum Settings", whose page draws its sidebar; the window manager's close
// shuts it while the app keeps running, and SIGINT then ends the app with
// exit code 0. A screenshot of the window goes to the test output. A
// settings window that another client destroys is opened anew on the next ask;
// each asks the window manager for a dark frame. Under the pill, the part of
// the window that the open panel covered shows the page again once the panel
// has closed, with no compositor keeping the window's pixels.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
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

// The box a window takes on the screen (its inside, without the frame).
std::optional<testing::Box> screen_box(const std::string& id) {
  const auto geometry = testing::run_shell("xdotool getwindowgeometry --shell " + id);
  if (!geometry) return std::nullopt;
  const auto values = testing::shell_values(*geometry);
  if (!values.contains("X") || !values.contains("Y") || !values.contains("WIDTH") || !values.contains("HEIGHT")) {
    return std::nullopt;
  }
  return testing::Box{values.at("X"), values.at("Y"), values.at("X") + values.at("WIDTH") - 1,
                      values.at("Y") + values.at("HEIGHT") - 1};
}

testing::Box intersection(const testing::Box& a, const testing::Box& b) {
  return testing::Box{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                      std::min(a.bottom, b.bottom)};
}

// The pixels in `box` of `shot` that differ from the window's background
// colour (the page's drawing), and those that differ from the same pixel of
// `other`.
int drawn_in(const testing::Shot& shot, const testing::Box& box) {
  int count = 0;
  for (int y = box.top; y <= box.bottom; ++y) {
    for (int x = box.left; x <= box.right; ++x) count += testing::differs(shot.at(x, y), kSettingsGround) ? 1 : 0;
  }
  return count;
}
int changed_in(const testing::Shot& shot, const testing::Shot& other, const testing::Box& box) {
  int count = 0;
  for (int y = box.top; y <= box.bottom; ++y) {
    for (int x = box.left; x <= box.right; ++x) count += testing::differs(shot.at(x, y), other.at(x, y)) ? 1 : 0;
  }
  return count;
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

// Settings under the pill, on a display with no compositor: the panel opens
// over the window's top and closes again, and the window system asks the
// window to paint the part the panel covered. That part shows the page again
// (its sidebar, header and texts, as before the panel opened), without the
// pointer ever entering the window. The screenshots go to the test output as
// gtk-settings-under-panel-*.png.
TEST(SettingsWindowGtk, ThePartThePanelCoveredShowsThePageAgainOnceThePanelCloses) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh --wm";
  const auto screen = testing::screen_size();
  ASSERT_TRUE(screen);
  // Away from the pill and from where the settings window will be: the
  // screen's bottom-left corner, moved between two points while waiting so
  // that the hover watch sees a pointer that has left.
  const int far_y = screen->height - 24;
  int wiggle = 0;
  const auto move_far = [&] {
    return testing::run_shell("xdotool mousemove " + std::to_string(5 + (wiggle++ % 2) * 10) + " " +
                              std::to_string(far_y))
        .has_value();
  };
  ASSERT_TRUE(move_far());
  // Settings opens on its Marketplace section for the install link the app
  // starts with (a link handed over by a second start would also pin the
  // panel open).
  testing::UserFolders folders;
  testing::AppProcess app(folders, {"tobri-galdrum://plugin/install?id=acme.weather"}, {{"DISPLAY", display}});
  std::optional<std::string> main_id;
  ASSERT_TRUE(testing::poll_until([&] { return (main_id = testing::visible_window("Tobri Galdrum")).has_value(); },
                                  std::chrono::seconds(60)))
      << app.output() << app.errors();
  ASSERT_NE(app.output().find("no compositor runs"), std::string::npos) << app.output();

  // Settings moved to the top centre of the screen, under window `main`.
  std::optional<std::string> id;
  ASSERT_TRUE(testing::poll_until([&] { return (id = testing::visible_window(kSettingsTitle)).has_value(); },
                                  std::chrono::seconds(60)))
      << app.output() << app.errors();
  const int settings_x = (screen->width - 920) / 2;
  ASSERT_TRUE(testing::run_shell("xdotool windowmove " + *id + " " + std::to_string(settings_x) + " 0"));
  std::optional<testing::Box> settings;
  ASSERT_TRUE(testing::poll_until([&] {
    settings = screen_box(*id);
    return settings && settings->left >= settings_x && settings->left < settings_x + 20 && settings->top < 60;
  })) << (settings ? testing::describe(*settings) : "(no geometry)");
  const auto main_box = screen_box(*main_id);
  ASSERT_TRUE(main_box);

  // The part of the settings window that the open panel will cover: below
  // the pill (which stays), inside window `main`. Until the page has drawn
  // the pill, the window shows more of itself.
  std::optional<testing::Box> pill;
  ASSERT_TRUE(testing::poll_until(
      [&] {
        pill = testing::shape_box(*main_id);
        return pill && pill->height() < 100;
      },
      std::chrono::seconds(60)))
      << testing::run_shell("xwininfo -shape -id " + *main_id).value_or("(no answer)") << app.output();
  testing::Box covered = intersection(*settings, *main_box);
  covered.top = std::max(covered.top, main_box->top + pill->bottom + 1);
  ASSERT_GE(covered.width(), 400) << testing::describe(covered);
  ASSERT_GE(covered.height(), 150) << testing::describe(covered);

  // The page as drawn before the panel opens: two screenshots in a row the
  // same in the part to be covered, with the page's drawing there.
  const fs::path shots = testing::screenshot_dir();
  std::optional<testing::Shot> before;
  std::optional<testing::Shot> previous;
  int drawn_before = 0;
  ASSERT_TRUE(testing::poll_until(
      [&] {
        auto shot = testing::screenshot(shots / "gtk-settings-under-panel-before.png");
        if (!shot || shot->width != screen->width || shot->height != screen->height) return false;
        const bool same = previous && changed_in(*shot, *previous, covered) == 0;
        drawn_before = drawn_in(*shot, covered);
        if (same && drawn_before >= 2000) {
          before = std::move(shot);
          return true;
        }
        previous = std::move(shot);
        return false;
      },
      std::chrono::seconds(60)))
      << drawn_before << " drawn pixels in " << testing::describe(covered) << "\n" << app.output() << app.errors();

  // Resting on the pill opens the panel over the settings window.
  const int pill_x = main_box->left + main_box->width() / 2;
  ASSERT_TRUE(testing::run_shell("xdotool mousemove " + std::to_string(pill_x) + " " +
                                 std::to_string(main_box->top + 10)));
  int changed = 0;
  ASSERT_TRUE(testing::poll_until(
      [&] {
        const auto shot = testing::screenshot(shots / "gtk-settings-under-panel-open.png");
        if (!shot || shot->width != before->width || shot->height != before->height) return false;
        changed = changed_in(*shot, *before, covered);
        return changed > covered.width() * covered.height() / 2;
      },
      std::chrono::seconds(60)))
      << "the panel did not open over settings: " << changed << " pixels changed in " << testing::describe(covered)
      << "\n" << app.output() << app.errors();

  // Away: the panel closes, and window `main` is cut to the pill again.
  ASSERT_TRUE(testing::poll_until(
      [&] {
        if (!move_far()) return false;
        const auto shape = testing::shape_box(*main_id);
        return shape && shape->bottom <= pill->bottom;
      },
      std::chrono::seconds(60)))
      << testing::run_shell("xwininfo -shape -id " + *main_id).value_or("(no answer)") << app.output() << app.errors();

  // The part the panel covered shows the page again: at most a tenth of the
  // pixels the page drew there before differ (a blinking caret, say), where
  // a part left unpainted has lost them all.
  ASSERT_TRUE(testing::run_shell("xdotool mousemove 5 " + std::to_string(far_y)));
  int differing = 0;
  int drawn_after = 0;
  EXPECT_TRUE(testing::poll_until(
      [&] {
        const auto shot = testing::screenshot(shots / "gtk-settings-under-panel-closed.png");
        if (!shot || shot->width != before->width || shot->height != before->height) return false;
        differing = changed_in(*shot, *before, covered);
        drawn_after = drawn_in(*shot, covered);
        return differing <= drawn_before / 10;
      },
      std::chrono::seconds(60)))
      << differing << " pixels differ from before in " << testing::describe(covered) << " where the page drew "
      << drawn_before << " (now " << drawn_after << ")\n" << app.output() << app.errors();

  EXPECT_TRUE(testing::ends_cleanly_on_interrupt(app));
}

}  // namespace
}  // namespace tobri::desktop
