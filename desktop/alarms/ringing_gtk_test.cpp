// The alarm driver and the overlay window on the GTK backend, on a private X
// display with a window manager: a plug-in's full-screen alarm, due at once,
// rings at the driver's first turn and its overlay shows; turning the plug-in
// off takes the overlay off the screen at once, and turning it on again
// within the alarm's minute brings it back. (The ring sound's part is in
// ringing_test.cpp, on the test clock.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/base/clock.h"
#include "core/core_state.h"
#include "desktop/alarms/driver.h"
#include "desktop/testing/display.h"
#include "desktop/testing/plugin_alarms.h"
#include "framework/app.h"
#include "framework/gtk/gtk.h"
#include "framework/testing/test_env.h"

namespace tobri::desktop {
namespace {

using namespace std::chrono_literals;

bool overlay_shown() { return testing::visible_window("Alarm").has_value(); }

TEST(RingingGtk, TurningItsPluginOffTakesAFullScreenAlarmOffTheScreenAtOnce) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-display.sh --wm";
  fw::testing::TestEnv env;
  const std::filesystem::path data = env.dir() / "data";
  ASSERT_NO_FATAL_FAILURE(testing::write_pal_alarms(data, "Pal", core::system_unix_ms(),
                                                    {{.key = "full", .title = "Stand up", .full_screen = true}}));
  ASSERT_TRUE(fw::gtk::open_display());
  fw::Builder builder(fw::gtk::make_gtk_backend());
  auto built = std::move(builder).build(fw::testing::TestEnv::config());
  ASSERT_TRUE(built) << built.error().message;
  auto app = std::move(built).value();
  auto opened = core::open_core(data, std::make_shared<core::SystemClock>());
  ASSERT_TRUE(opened) << opened.error().debug();
  const std::shared_ptr<core::Core> core = opened->core;

  std::atomic<int> rings{0};
  bool shown = false, gone = false, back = false;
  fw::TimedTask turns;
  std::jthread hand;
  app->run([&](const fw::AppHandle& h, const fw::RunEvent& event) {
    if (event.kind != fw::RunEvent::Kind::Ready) return;
    // The overlay covers window main's monitor.
    fw::WindowOptions main;
    main.label = "main";
    main.url = "index.html";
    main.title = "Tobri Galdrum";
    main.x = 400;
    main.y = 0;
    main.width = 480;
    main.height = 200;
    ASSERT_TRUE(h.create_window(main));
    fw::AppHandle handle = h;
    turns = start_alarm_driver(handle, core, [&rings] { ++rings; });
    hand = std::jthread([&, h] {
      shown = testing::poll_until(overlay_shown, 30s);
      if (shown) {
        (void)core->plugins.store().set_enabled("pal", false, core::system_unix_ms());
        gone = testing::poll_until([] { return !overlay_shown(); }, 10s);
        (void)core->plugins.store().set_enabled("pal", true, core::system_unix_ms());
        back = testing::poll_until(overlay_shown, 10s);
      }
      (void)h.run_on_main([h] { h.exit(0); });
    });
  });
  hand.join();
  turns.cancel();
  ASSERT_TRUE(shown) << "the full-screen alarm's overlay never showed";
  EXPECT_TRUE(gone) << "the overlay stayed on the screen after its plug-in was turned off";
  EXPECT_TRUE(back) << "the overlay did not come back when the plug-in was turned on within the minute";
}

}  // namespace
}  // namespace tobri::desktop
