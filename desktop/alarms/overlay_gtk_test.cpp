// The alarm overlay on the GTK backend, on a private X display with a window
// manager: a plug-in's full-screen alarm, written into a fresh database before
// the app starts and due at once, rings at the alarm thread's first turn; the
// window `alarm-overlay` then covers the whole monitor of window `main` (the
// display's one screen), and a screenshot goes to the test output.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "core/base/clock.h"
#include "core/core_state.h"
#include "desktop/testing/display.h"
#include "desktop/testing/plugin_alarms.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;

// Polls `done` for at most 90 s: a web page loads and draws in its own time on a busy machine.
bool eventually(const std::function<bool()>& done) { return testing::poll_until(done, std::chrono::seconds(90)); }

// The geometry of the visible window with exactly this title, once it shows.
std::optional<std::map<std::string, int>> window_geometry(const std::string& title) {
  std::optional<std::map<std::string, int>> found;
  eventually([&] {
    const auto id = testing::visible_window(title);
    if (!id) return false;
    const auto geometry = testing::run_shell("xdotool getwindowgeometry --shell " + *id);
    if (!geometry) return false;
    found = testing::shell_values(*geometry);
    return true;
  });
  return found;
}

// The database the app will open: "pal" with its full-screen alarm due at
// `now`, the meeting starting ten and a half minutes later.
void write_full_screen_alarm(const testing::UserFolders& folders, int64_t now) {
  testing::write_pal_alarms(folders.data_dir(), "Calendar Pal", now,
                            {{.key = "standup",
                              .title = "Team stand-up",
                              .body = "Room 4",
                              .starts_at = now + 10 * 60'000 + 30'000,
                              .completable = true,
                              .full_screen = true}});
}

TEST(AlarmOverlayGtk, AFullScreenAlarmCoversTheMonitorOfWindowMain) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh";
  testing::UserFolders folders;
  ASSERT_NO_FATAL_FAILURE(write_full_screen_alarm(folders, core::system_unix_ms()));
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}});

  // Window `main` sits on the display's one monitor, the whole screen at 0,0.
  const auto screen = testing::screen_size();
  ASSERT_TRUE(screen);
  const auto main = window_geometry("Tobri Galdrum");
  ASSERT_TRUE(main) << "window main is not on the screen\n" << app.output() << app.errors();
  ASSERT_GE(main->at("X"), 0);
  ASSERT_LT(main->at("X"), screen->width);

  // The alarm rings and its overlay covers that whole monitor, not its work area.
  const auto overlay = window_geometry("Alarm");
  ASSERT_TRUE(overlay) << "the alarm overlay is not on the screen\n" << app.output() << app.errors();
  EXPECT_EQ(overlay->at("X"), 0);
  EXPECT_EQ(overlay->at("Y"), 0);
  EXPECT_EQ(overlay->at("WIDTH"), screen->width);
  EXPECT_EQ(overlay->at("HEIGHT"), screen->height);

  const fs::path shots = testing::screenshot_dir();
  fs::create_directories(shots);
  const fs::path shot = shots / "gtk-alarm-overlay.png";
  // The picture once the page has drawn the alarm: the screen is no longer one plain colour.
  EXPECT_TRUE(eventually([&] {
    if (!testing::run_shell("import -window root '" + shot.string() + "'")) return false;
    const auto spread = testing::run_shell("convert '" + shot.string() + "' -format '%[fx:standard_deviation]' info:");
    return spread && std::atof(spread->c_str()) > 0.01;
  })) << "the overlay's page drew nothing\n" << app.output() << app.errors();

  EXPECT_TRUE(testing::ends_cleanly_on_interrupt(app));
}

}  // namespace
}  // namespace tobri::desktop
