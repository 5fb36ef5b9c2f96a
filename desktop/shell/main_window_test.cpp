// Window `main` on a headless app: its options, its place at the top centre,
// and the geometry cache following its moves.
#include "desktop/shell/main_window.h"

#include <gtest/gtest.h>

#include "core/appearance/panel_style.h"
#include "core/appearance/resolved.h"
#include "desktop/shell/placement.h"
#include "framework/headless/headless.h"
#include "framework/testing/test_env.h"

namespace tobri::desktop {
namespace {

fw::Monitor monitor(int32_t x, int32_t y, uint32_t width, uint32_t height, double scale, bool primary) {
  fw::Monitor m;
  m.id = "m" + std::to_string(x);
  m.name = m.id;
  m.bounds = fw::Rect{x, y, width, height};
  m.work_area = m.bounds;
  m.scale = scale;
  m.primary = primary;
  return m;
}

TEST(MainWindow, TopCentreIsTheMonitorsTopEdgeAndMiddle) {
  struct Case {
    fw::Monitor monitor;
    fw::Size size;
    fw::Point at;
  };
  for (const auto& c : {Case{monitor(0, 0, 1920, 1080, 1, true), {416, 200}, {752, 0}},
                        Case{monitor(0, 0, 1920, 1080, 1, true), {417, 200}, {751, 0}},
                        Case{monitor(-2560, -300, 2560, 1440, 2, false), {832, 400}, {-1696, -300}},
                        Case{monitor(1920, 0, 300, 200, 1, false), {416, 200}, {1862, 0}}}) {
    const fw::Point at = top_centre(c.monitor, c.size);
    EXPECT_EQ(at.x, c.at.x) << c.monitor.bounds.x << " " << c.size.width;
    EXPECT_EQ(at.y, c.at.y);
  }
}

class MainWindowOnHeadless : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::headless::HeadlessOptions options;
    options.monitors = {monitor(0, 0, 1280, 1024, 1.0, false), monitor(1280, 0, 2560, 1440, 2.0, true)};
    fw::Builder builder(fw::make_headless_backend(options));
    builder.on_window_event(on_shell_window_event);
    auto built = std::move(builder).build(fw::testing::TestEnv::config());
    ASSERT_TRUE(built) << built.error().message;
    app_ = std::move(built).value();
    handle_ = app_->handle();
  }

  fw::testing::TestEnv env_;
  std::unique_ptr<fw::App> app_;
  fw::AppHandle handle_;
};

TEST_F(MainWindowOnHeadless, IsCreatedWithItsOptionsAndShownAtTheTopCentreOfThePrimaryMonitor) {
  ASSERT_TRUE(create_main_window(handle_, nullptr));
  const auto state = fw::Window(handle_, "main").state();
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
  EXPECT_TRUE(state->visible);

  // The default panel's window size in logical pixels, at the monitor's scale 2.
  const double width = core::appearance::default_panel_style().width + core::appearance::kWindowExtraWidth;
  const double height = core::appearance::default_panel_style().height + core::appearance::kWindowExtraHeight;
  EXPECT_EQ(state->size.width, static_cast<uint32_t>(width * 2));
  EXPECT_EQ(state->size.height, static_cast<uint32_t>(height * 2));
  EXPECT_EQ(state->position.x, 1280 + (2560 - static_cast<int32_t>(width * 2)) / 2);
  EXPECT_EQ(state->position.y, 0);

  const auto cache = handle_.try_state<GeometryCache>();
  ASSERT_NE(cache, nullptr);
  const auto geometry = cache->get();
  EXPECT_TRUE(geometry.known);
  EXPECT_EQ(geometry.x, state->position.x);
  EXPECT_EQ(geometry.y, 0);
  EXPECT_EQ(geometry.scale_factor, 2.0);

  // A second window `main` is refused.
  EXPECT_FALSE(create_main_window(handle_, nullptr));
}

TEST_F(MainWindowOnHeadless, AMoveRefreshesTheCacheAndAResizeDoesNot) {
  ASSERT_TRUE(create_main_window(handle_, nullptr));
  const auto cache = handle_.try_state<GeometryCache>();
  ASSERT_NE(cache, nullptr);
  fw::Window main(handle_, "main");
  ASSERT_TRUE(main.set_position(fw::Point{1400, 30}));
  auto geometry = cache->get();
  EXPECT_EQ(geometry.x, 1400);
  EXPECT_EQ(geometry.y, 30);

  ASSERT_TRUE(main.set_size(fw::Size{100, 100}));
  ASSERT_TRUE(main.destroy());
  // Resized and Destroyed leave the cache as it was.
  geometry = cache->get();
  EXPECT_TRUE(geometry.known);
  EXPECT_EQ(geometry.x, 1400);
}

TEST_F(MainWindowOnHeadless, RefreshingAGoneWindowMarksTheGeometryUnknown) {
  GeometryCache cache;
  cache.set({true, 1, 2, 1});
  refresh_geometry(cache, handle_);
  EXPECT_FALSE(cache.get().known);
}

}  // namespace
}  // namespace tobri::desktop
