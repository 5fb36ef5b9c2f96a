// The built app on the GTK backend, on a private X display with a window
// manager (openbox): window `main` as the app's only window, closed by the
// window manager (its close, as Alt+F4 asks for it, sent whatever has the
// focus; the window manager sends WM_DELETE_WINDOW). That is the last
// window's exit request: the app quits as for any exit request, its panel
// page hearing the quit, and the process ends with code 0; the window is
// neither kept open for good nor made again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>

#include "desktop/testing/display.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

using namespace std::chrono_literals;

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(LastWindowClosedGtk, TheWindowManagersCloseOfMainAloneQuitsTheApp) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh --wm";
  testing::UserFolders folders;
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}, {"TOBRI_GTK_PROBE", "1"}});
  const auto everything = [&] { return app.output() + app.errors(); };

  std::optional<std::string> main;
  ASSERT_TRUE(testing::poll_until([&] { return (main = testing::visible_window("Tobri Galdrum")).has_value(); }, 60s))
      << everything();
  // The panel page is up to hear the quit.
  ASSERT_TRUE(app.wait_for_output(
      [](const std::string& out) { return out.find("window `main`: the page answered ") != std::string::npos; }, 60s))
      << everything();

  ASSERT_TRUE(testing::close_as_window_manager(*main)) << everything();
  ASSERT_EQ(app.wait(30s), 0) << everything();
  const std::string out = app.output();
  EXPECT_EQ(count_of(out, "[tobri_desktop_lib::shutdown][INFO] shutting down (Other)\n"), 1u) << out;
  EXPECT_EQ(count_of(out, "[tobri_desktop_lib::shutdown][INFO] data flushed\n"), 1u) << out;
  EXPECT_EQ(count_of(out, "window main"), 0u) << out;
  EXPECT_EQ(everything().find("CRITICAL"), std::string::npos) << everything();
}

}  // namespace
}  // namespace tobri::desktop
