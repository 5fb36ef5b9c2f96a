// The built app on the headless backend: window `main` as the control
// interface shows it.
#include <gtest/gtest.h>

#include "core/appearance/panel_style.h"
#include "core/appearance/resolved.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

TEST(MainWindowProcess, TheControlInterfaceShowsWindowMainWithItsOptionsAndGeometry) {
  testing::RunningApp run;
  const auto state = run.control("GET", "/control/state").json();
  ASSERT_TRUE(state.is_object()) << state;
  nlohmann::json main;
  // If no window has this label, main stays a null value and the check below prints the whole
  // state.
  for (const auto& window : state["windows"]) {
    if (window["label"] == "main") main = window;
  }
  ASSERT_TRUE(main.is_object()) << state.dump(2);
  EXPECT_EQ(main["url"], run.bridge().app_origin + "/index.html");
  EXPECT_EQ(main["title"], "Tobri Galdrum");
  EXPECT_EQ(main["decorations"], false);
  EXPECT_EQ(main["shadow"], false);
  EXPECT_EQ(main["transparent"], true);
  EXPECT_EQ(main["alwaysOnTop"], true);
  EXPECT_EQ(main["skipTaskbar"], true);
  EXPECT_EQ(main["resizable"], false);
  // Not one of the creation options: create_main_window sets it once the window exists, and it
  // stays on while the panel is collapsed.
  EXPECT_EQ(main["clickThrough"], true);
  EXPECT_EQ(main["focused"], false);
  // The window is created hidden, so true here means that start-up has gone on to show it.
  EXPECT_EQ(main["visible"], true);

  // The simulated screen is one 1920x1080 monitor at scale 1.
  const int width = static_cast<int>(core::appearance::default_panel_style().width + core::appearance::kWindowExtraWidth);
  const int height =
      static_cast<int>(core::appearance::default_panel_style().height + core::appearance::kWindowExtraHeight);
  EXPECT_EQ(main["width"], width);
  EXPECT_EQ(main["height"], height);
  // At scale 1 logical and physical sizes are the same, so half the leftover width is the left
  // edge without any conversion.
  EXPECT_EQ(main["x"], (1920 - width) / 2);
  EXPECT_EQ(main["y"], 0);
  EXPECT_EQ(main["scale"], 1.0);
}

}  // namespace
}  // namespace tobri::desktop
