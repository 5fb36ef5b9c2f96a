// The built app on the GTK backend, on a private X display with a window
// manager (openbox): another client ends the app's connection to the X
// server (xkill, or xdotool windowkill on any of its windows). The app cannot
// go on without its display; it ends with status 1, and its log names the
// display it lost before it does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "desktop/testing/display.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

using namespace std::chrono_literals;

TEST(DisplayLostGtk, AKilledConnectionEndsTheAppWithALogLineNamingTheDisplay) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh --wm";
  testing::UserFolders folders;
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}});
  const auto everything = [&] { return app.output() + app.errors(); };

  std::optional<std::string> main;
  ASSERT_TRUE(testing::poll_until([&] { return (main = testing::visible_window("Tobri Galdrum")).has_value(); }, 60s))
      << everything();
  ASSERT_TRUE(testing::run_shell("xdotool windowkill " + *main)) << everything();
  ASSERT_EQ(app.wait(60s), 1) << everything();
  const std::string line =
      "[tobri_desktop_lib][ERROR] lost the connection to the X display " + std::string(display) + "; the app ends\n";
  EXPECT_NE(app.output().find(line), std::string::npos) << everything();
}

}  // namespace
}  // namespace tobri::desktop
