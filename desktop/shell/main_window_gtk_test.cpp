// The built app on the GTK backend, on a private X display with a window
// manager: window `main` at the top centre of the screen with its page loaded
// (a command call made from inside the page comes back answered), a
// screenshot in the test output, and SIGINT ending the app with exit code 0
// and the database's log flushed.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <functional>
#include <optional>

#include "core/appearance/panel_style.h"
#include "core/appearance/resolved.h"
#include "desktop/testing/display.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;

TEST(MainWindowGtk, StartsWithWindowMainAtTheTopCentreWithItsPageAnsweringAndQuitsOnSigint) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh";
  testing::UserFolders folders;
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}, {"TOBRI_GTK_PROBE", "1"}});

  // The page's own bridge carried a call to the app and its answer back.
  const std::string answered = "window `main`: the page answered ";
  ASSERT_TRUE(app.wait_for_output([&](const std::string& out) {
    return out.find(answered) != std::string::npos || out.find("page probe failed") != std::string::npos;
  }, std::chrono::seconds(60)))
      << app.output() << app.errors();
  const std::string out = app.output();
  const auto at = out.find(answered);
  ASSERT_NE(at, std::string::npos) << out;
  const std::string reply = out.substr(at + answered.size(), out.find('\n', at) - at - answered.size());
  EXPECT_EQ(nlohmann::json::parse(reply, nullptr, false), (nlohmann::json{{"ok", true}, {"value", nullptr}})) << reply;

  // Centred on the screen at scale 1.
  const auto screen = testing::screen_size();
  ASSERT_TRUE(screen);
  const auto visible = testing::visible_window("Tobri Galdrum");
  ASSERT_TRUE(visible) << "window main is not on the screen";
  const std::string id = *visible;
  const auto geometry = testing::run_shell("xdotool getwindowgeometry --shell " + id);
  ASSERT_TRUE(geometry);
  const auto values = testing::shell_values(*geometry);
  const int width = static_cast<int>(core::appearance::default_panel_style().width + core::appearance::kWindowExtraWidth);
  const int height =
      static_cast<int>(core::appearance::default_panel_style().height + core::appearance::kWindowExtraHeight);
  EXPECT_EQ(values.at("WIDTH"), width) << *geometry;
  EXPECT_EQ(values.at("HEIGHT"), height) << *geometry;
  EXPECT_EQ(values.at("X"), (screen->width - width) / 2) << *geometry;
  EXPECT_EQ(values.at("Y"), 0) << *geometry;

  const fs::path shot = testing::screenshot_dir() / "gtk-main-window.png";
  ASSERT_TRUE(testing::run_shell("import -window root '" + shot.string() + "'")) << "no screenshot";
  EXPECT_GT(fs::file_size(shot), 0u);

  EXPECT_TRUE(testing::ends_cleanly_on_interrupt(app));
  EXPECT_NE(app.output().find("data flushed"), std::string::npos) << app.output();
  const fs::path wal = folders.data_dir() / "tobri.db-wal";
  EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0) << fs::file_size(wal);
}

// With a real pointer: resting on the pill expands the panel, which then
// takes the pointer (window `main` is under it, not what lies below); leaving
// it collapses the panel, which lets the pointer through again.

TEST(MainWindowGtk, ARealPointerRestingOnThePillExpandsItAndLeavingCollapsesIt) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh";
  testing::UserFolders folders;
  ASSERT_TRUE(testing::run_shell("xdotool mousemove 640 1000"));
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}});
  std::string id;
  ASSERT_TRUE(testing::poll_until([&] {
    const auto visible = testing::visible_window("Tobri Galdrum");
    if (visible) id = *visible;
    return visible.has_value();
  })) << app.output() << app.errors();
  const auto values = testing::shell_values(*testing::run_shell("xdotool getwindowgeometry --shell " + id));
  const int x = values.at("X") + values.at("WIDTH") / 2;  // the pill's middle
  const int inside = 200;                                 // in the panel, below the pill
  // Far below the panel only the root window is under the pointer.
  const auto root = testing::window_below_pointer();
  ASSERT_TRUE(root);
  auto move = [](int to_x, int to_y) { (void)testing::run_shell("xdotool mousemove " + std::to_string(to_x) + " " + std::to_string(to_y)); };

  // Collapsed, the window lets the pointer through, also where the panel will be.
  move(x, inside);
  EXPECT_TRUE(testing::poll_until([&] { return testing::window_below_pointer() == root; })) << app.output();

  // Resting on the pill opens the panel, which then takes the pointer. The
  // window's shape springs open over a few hundred milliseconds; once it
  // reaches past `inside`, the pointer moved there stays on the open panel.
  move(x, 10);
  EXPECT_TRUE(testing::poll_until([&] { return testing::window_below_pointer() != root; })) << app.output();
  ASSERT_TRUE(testing::poll_until([&] {
    const auto shape = testing::shape_box(id);
    return shape && shape->bottom + 1 > inside;
  })) << testing::run_shell("xwininfo -shape -id " + id).value_or("(no answer)") << app.output();
  move(x, inside);
  EXPECT_NE(testing::window_below_pointer(), root);  // the open panel keeps the pointer

  // Away: the panel collapses (the window's shape, cut to the page's on a
  // display without a compositor, is the pill's again); a look into it then
  // shows the pointer going through.
  move(x, 1000);
  EXPECT_TRUE(testing::poll_until([&] {
    const auto shape = testing::shape_box(id);
    return shape && shape->height() < inside;
  })) << testing::run_shell("xwininfo -shape -id " + id).value_or("(no answer)") << app.output();
  move(x, inside);
  EXPECT_TRUE(testing::poll_until([&] { return testing::window_below_pointer() == root; })) << app.output();

  app.signal(SIGINT);
  EXPECT_TRUE(app.wait(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace tobri::desktop
