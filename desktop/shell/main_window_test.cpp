// Window `main` and its placement: the centring arithmetic, the monitor
// choice, the classification of the window under the panel, the monitor
// list, and window `main` on a headless app (created hidden, placed on the
// chosen monitor's work area, the geometry cache following its moves).
#include "desktop/shell/main_window.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/appearance/panel_style.h"
#include "core/appearance/resolved.h"
#include "desktop/shell/controller.h"
#include "desktop/shell/placement.h"
#include "framework/headless/headless.h"
#include "framework/testing/test_env.h"

namespace tobri::desktop {
namespace {

fw::Monitor monitor(std::string id, int32_t x, int32_t y, uint32_t width, uint32_t height, double scale, bool primary) {
  fw::Monitor m;
  m.id = std::move(id);
  m.name = m.id;
  m.bounds = fw::Rect{x, y, width, height};
  // The work area covers the whole monitor unless a test narrows it afterwards, as the fixture
  // below does for its right monitor.
  m.work_area = m.bounds;
  m.scale = scale;
  m.primary = primary;
  return m;
}

// The logical width is scaled and rounded to physical pixels first, then half of the leftover
// width is added to the monitor's left edge. For the second monitor: 728 × 2 = 1456, (2560 − 1456)
// / 2 = 552, 1920 + 552 = 2472.
TEST(Placement, TheWindowIsCentredOnTheMonitorsFullWidthAtItsScale) {
  struct Case {
    int32_t left;
    uint32_t monitor_width;
    double width;
    double scale;
    int32_t x;
  };
  for (const Case& c : {
           Case{0, 1920, 728, 1, 596},           // the default panel on the default monitor
           Case{1920, 2560, 728, 2, 2472},       // the docs' second monitor
           Case{1920, 2560, 848, 1.5, 2564},     // pw 1272
           Case{1920, 2560, 848.5, 1.5, 2563},   // pw 1272.75 rounds to 1273: (2560 − 1273) / 2 = 643
           Case{0, 300, 303, 1, -1},             // wider than the monitor: −3 / 2 truncates to −1
           Case{-2560, 2560, 728, 1.25, -1735},  // pw 910
       }) {
    EXPECT_EQ(centred_left(c.left, c.monitor_width, c.width, c.scale), c.x) << c.width << " at " << c.scale;
  }
  // Halves round away from zero, not a number becomes 0, and values beyond the 32-bit range stop
  // at its ends instead of overflowing.
  EXPECT_EQ(round_saturated(0.5), 1);
  EXPECT_EQ(round_saturated(-0.5), -1);
  EXPECT_EQ(round_saturated(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(round_saturated(1e12), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(round_saturated(-1e12), std::numeric_limits<int32_t>::min());
}

// The name must match exactly: "dp-1" does not find "DP-1" and falls back to the primary. An empty
// preference does not pick the first monitor, although that one's id is empty too.
TEST(Placement, TheChosenMonitorIsTheOneNamedElseThePrimaryElseTheFirst) {
  const std::vector<fw::Monitor> monitors{monitor("", 0, 0, 800, 600, 1, false), monitor("DP-1", 800, 0, 1920, 1080, 1, false),
                                          monitor("HDMI-2", 2720, 0, 1920, 1080, 1, true)};
  struct Case {
    std::optional<std::string> pref;
    std::size_t index;
  };
  for (const Case& c : {Case{"DP-1", 1}, Case{"HDMI-2", 2}, Case{"main", 2}, Case{"dp-1", 2}, Case{std::nullopt, 2},
                        Case{"", 2}}) {
    // Addresses are compared: the answer points into the caller's list, so that list must outlive
    // it. An empty list gives null.
    EXPECT_EQ(choose_monitor(monitors, c.pref), &monitors[c.index]) << c.pref.value_or("(none)");
  }
  const std::vector<fw::Monitor> no_primary{monitor("a", 0, 0, 10, 10, 1, false), monitor("b", 10, 0, 10, 10, 1, false)};
  EXPECT_EQ(choose_monitor(no_primary, std::string("c")), &no_primary[0]);
  EXPECT_EQ(choose_monitor({}, std::nullopt), nullptr);
}

// Each stack is listed from the top window down. The search passes over windows that do not count
// and stops at the first one that does, even if that one yields None.
TEST(Placement, TheWindowUnderThePanelIsLookedThroughUntilOneCounts) {
  const std::vector<fw::Monitor> monitors{monitor("a", 0, 0, 1920, 1080, 1, true), monitor("b", 1920, 0, 1920, 1080, 1, false)};
  const int64_t own = 100;
  auto w = [](fw::Rect frame, std::string cls = "app") {
    fw::DesktopWindow d;
    d.id = 1;
    d.class_name = std::move(cls);
    d.frame = frame;
    d.pid = 7;
    return d;
  };
  const fw::Rect whole{0, 0, 1920, 1080};
  // A point in the top row area of monitor "a", at the middle of its width; a window matters here
  // only if its frame holds this point.
  const fw::Point probe{960, 1};
  struct Case {
    const char* name;
    std::vector<fw::DesktopWindow> stack;
    CoverKind kind;
  };
  // No full-screen state is set on it: covering the whole monitor without a sizing border is
  // enough to count as full screen.
  auto full = w(whole, "mpv");
  full.sizing_border = false;
  // The opposite case: the frame covers just a part of the monitor but holds the point, and the
  // state alone decides.
  auto flagged = w(fw::Rect{100, 0, 1000, 500});
  flagged.full_screen = true;
  auto maximized = w(fw::Rect{0, 0, 1920, 1040});
  maximized.maximized = true;
  // The same frame as the borderless window, but maximized and with its border left as it was, so
  // it must not be taken for full screen.
  auto maximized_covering = w(whole);
  maximized_covering.maximized = true;
  // Its pid equals own, so it is passed over; with another pid this frame without a border would
  // count as full screen.
  auto own_window = w(whole);
  own_window.pid = own;
  own_window.sizing_border = false;
  // This copy and the five after it differ from the full-screen window in one property each. If
  // the search ignored that property, the result would be FullScreen instead.
  auto hidden = full;
  hidden.visible = false;
  auto minimized = full;
  minimized.minimized = true;
  auto cloaked = full;
  cloaked.cloaked = true;
  auto tool = full;
  tool.tool = true;
  auto overlay = full;
  overlay.click_through = true;
  auto elsewhere = full;
  elsewhere.frame = fw::Rect{1920, 0, 1920, 1080};
  // Progman is the class of the Windows desktop window. It ends the search, so the full-screen
  // window listed beneath it is not reported.
  auto desktop = w(whole, "Progman");
  // It spans x 500 to 1300 and so holds the point; being neither maximized nor full screen, it
  // hides what lies below it and gives None.
  auto plain = w(fw::Rect{500, 0, 800, 600});
  for (const Case& c : {
           Case{"nothing", {}, CoverKind::None},
           Case{"borderless full screen", {full}, CoverKind::FullScreen},
           Case{"full-screen state", {flagged}, CoverKind::FullScreen},
           Case{"maximized", {maximized}, CoverKind::Maximized},
           Case{"maximized with a border over the whole monitor", {maximized_covering}, CoverKind::Maximized},
           Case{"own, hidden, minimized, cloaked, tool and click-through windows are looked through",
                {own_window, hidden, minimized, cloaked, tool, overlay, maximized},
                CoverKind::Maximized},
           Case{"a window elsewhere does not hold the point", {elsewhere}, CoverKind::None},
           Case{"the desktop gives none", {desktop, full}, CoverKind::None},
           Case{"a plain window ends the search", {plain, full}, CoverKind::None},
       }) {
    EXPECT_EQ(classify_window_at(c.stack, monitors, probe, own).kind, c.kind) << c.name;
  }
  EXPECT_EQ(classify_window_at({full}, monitors, probe, own).class_name, "mpv");
}

TEST(Placement, TheMonitorListNamesMonitorsByIdWithLabelsAndThePrimary) {
  const std::vector<fw::Monitor> monitors{monitor("", 0, 0, 800, 600, 1, false), monitor("DP-1", 800, 0, 2560, 1440, 1, false),
                                          monitor("Left", 3360, 0, 1920, 1080, 1, true)};
  // The monitor without an id is left out, since it could not be chosen by name, but it still
  // counts in the numbering: "Left" is third in the list and stays "Display 3". The comparison is
  // on the exact text, key order included.
  EXPECT_EQ(monitor_list_json(monitors, std::string("DP-1")).dump(),
            "{\"monitors\":[{\"id\":\"DP-1\",\"label\":\"Display 1 \u2014 2560\u00d71440\",\"primary\":false},"
            "{\"id\":\"Left\",\"label\":\"Display 3 \u2014 1920\u00d71080\",\"primary\":true}],\"selected\":\"DP-1\"}");
  EXPECT_EQ(monitor_list_json({monitor("", 0, 0, 1, 1, 1, true)}, std::nullopt).dump(),
            "{\"monitors\":[],\"selected\":null}");
}

// A headless app with two monitors of different scale and the real window-event handler. The
// states the shell's set-up would publish are absent unless a test adds them, so the code under
// test takes its branches for a missing state.
class MainWindowOnHeadless : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::headless::HeadlessOptions options;
    auto right = monitor("right-2", 1280, 0, 2560, 1440, 2.0, true);
    // The top 40 px are reserved, so a window placed by the bounds instead of the work area would
    // show up at y 0.
    right.work_area = fw::Rect{1280, 40, 2560, 1400};
    options.monitors = {monitor("left-1", 0, 0, 1280, 1024, 1.0, false), right};
    fw::Builder builder(fw::make_headless_backend(options));
    // Without this handler a move would not reach the cache, a close would not be refused and a
    // destroyed window would not be made again.
    builder.on_window_event(on_main_window_event);
    auto built = std::move(builder).build(fw::testing::TestEnv::config());
    ASSERT_TRUE(built) << built.error().message;
    app_ = std::move(built).value();
    handle_ = app_->handle();
  }

  // Declared before the app so that it is destroyed after it: members go in reverse order.
  fw::testing::TestEnv env_;
  std::unique_ptr<fw::App> app_;
  fw::AppHandle handle_;
};

TEST_F(MainWindowOnHeadless, IsCreatedHiddenWithItsOptionsAndPlacedOnTheChosenMonitorsWorkArea) {
  // No Appearance state is managed here, so the size comes from the default panel style.
  ASSERT_TRUE(create_main_window(handle_));
  auto state = fw::Window(handle_, "main").state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->title, "Tobri Galdrum");
  EXPECT_NE(state->url.find("/index.html"), std::string::npos) << state->url;
  EXPECT_FALSE(state->decorations);
  EXPECT_FALSE(state->shadow);
  EXPECT_TRUE(state->transparent);
  EXPECT_TRUE(state->always_on_top);
  EXPECT_FALSE(state->always_on_bottom);
  EXPECT_TRUE(state->skip_taskbar);
  EXPECT_FALSE(state->resizable);
  EXPECT_TRUE(state->click_through);
  EXPECT_FALSE(state->focused);
  EXPECT_FALSE(state->visible);

  // The primary monitor, at scale 2, below its top panel.
  place_main_window(handle_);
  const double width = core::appearance::default_panel_style().width + core::appearance::kWindowExtraWidth;
  const double height = core::appearance::default_panel_style().height + core::appearance::kWindowExtraHeight;
  state = fw::Window(handle_, "main").state();
  // The state reports physical pixels, hence twice the logical size at scale 2.
  EXPECT_EQ(state->size.width, static_cast<uint32_t>(width * 2));
  EXPECT_EQ(state->size.height, static_cast<uint32_t>(height * 2));
  EXPECT_EQ(state->position.x, 1280 + (2560 - static_cast<int32_t>(width * 2)) / 2);
  EXPECT_EQ(state->position.y, 40);

  // The chosen one.
  handle_.manage(std::make_shared<MonitorPref>(std::string("left-1")));
  // The preference is looked up on each placement, so placing again is enough to move the window
  // from the primary monitor to the chosen one, where its size follows scale 1.
  place_main_window(handle_);
  state = fw::Window(handle_, "main").state();
  EXPECT_EQ(state->size.width, static_cast<uint32_t>(width));
  EXPECT_EQ(state->position.x, (1280 - static_cast<int32_t>(width)) / 2);
  EXPECT_EQ(state->position.y, 0);

  // A second window `main` is refused.
  EXPECT_FALSE(create_main_window(handle_));
}

TEST_F(MainWindowOnHeadless, AMoveRefreshesTheCacheAndAResizeDoesNot) {
  ASSERT_TRUE(create_main_window(handle_));
  auto cache = std::make_shared<GeometryCache>();
  // Filled by hand once, because the handler finds the cache only after it is managed on the next
  // line.
  refresh_geometry(*cache, handle_);
  handle_.manage(cache);
  fw::Window main(handle_, "main");
  // The cache is read straight afterwards with no event loop run in between, so the move's event
  // must be handled before this call returns.
  ASSERT_TRUE(main.set_position(fw::Point{1400, 30}));
  auto geometry = cache->get();
  EXPECT_TRUE(geometry.known);
  EXPECT_EQ(geometry.x, 1400);
  EXPECT_EQ(geometry.y, 30);
  // x 1400 lies on the right monitor, which starts at 1280, so its scale applies.
  EXPECT_EQ(geometry.scale_factor, 2.0);

  ASSERT_TRUE(main.set_size(fw::Size{100, 100}));
  // Resized leaves the cache as it was.
  geometry = cache->get();
  EXPECT_TRUE(geometry.known);
  EXPECT_EQ(geometry.x, 1400);
  EXPECT_EQ(geometry.y, 30);
}

// Destroyed from outside, window `main` is made again at once, hidden as at
// set-up until the panel's visibility shows it, placed on the chosen
// monitor, and the cache follows it; a close request while another window is
// open leaves it as it is. (The last window's close quits the process: the
// built app's test has it.)
TEST_F(MainWindowOnHeadless, AClosedWindowStaysAndADestroyedOneIsMadeAgainInItsPlace) {
  ASSERT_TRUE(create_main_window(handle_));
  // The second window makes the close below a refusal. With main alone, the handler would start
  // the quit sequence instead.
  fw::WindowOptions other;
  other.label = "settings";
  ASSERT_TRUE(handle_.create_window(other));
  // The cache starts out unknown and is not refreshed by hand, so what it holds at the end came
  // through the event handler.
  auto cache = std::make_shared<GeometryCache>();
  handle_.manage(cache);
  fw::Window main(handle_, "main");
  ASSERT_TRUE(main.set_position(fw::Point{1400, 30}));
  // Together with the move above, this sets values that a new window would not have: they must
  // survive the close and be gone after the destroy.
  ASSERT_TRUE(main.set_click_through(false));

  ASSERT_TRUE(main.close());
  auto state = main.state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->position.x, 1400);
  EXPECT_FALSE(state->click_through);

  // The Destroyed event leads to remake_main_window, which creates and places the window again.
  // The same `main` handle then reaches the new window, since it goes by the label.
  ASSERT_TRUE(main.destroy());
  state = main.state();
  ASSERT_TRUE(state) << "window main was not made again";
  const auto width = static_cast<int32_t>(
      (core::appearance::default_panel_style().width + core::appearance::kWindowExtraWidth) * 2);
  EXPECT_EQ(state->position.x, 1280 + (2560 - width) / 2);
  EXPECT_EQ(state->position.y, 40);
  EXPECT_TRUE(state->click_through);
  // No Visibility state is managed in this test, so nothing asks for the new window to be shown.
  EXPECT_FALSE(state->visible);
  const auto geometry = cache->get();
  EXPECT_TRUE(geometry.known);
  EXPECT_EQ(geometry.x, 1280 + (2560 - width) / 2);
  EXPECT_EQ(geometry.y, 40);
}

TEST_F(MainWindowOnHeadless, RefreshingAGoneWindowMarksTheGeometryUnknown) {
  GeometryCache cache;
  // Set to known first, so that the check shows the failed refresh clearing it and not just the
  // default value.
  cache.set({true, 1, 2, 1});
  refresh_geometry(cache, handle_);
  EXPECT_FALSE(cache.get().known);
}

}  // namespace
}  // namespace tobri::desktop
