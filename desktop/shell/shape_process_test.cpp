// The built binary on the headless backend: the shape it records for window
// `main` follows the panel's state (the pill, the popup banner, the slim line
// over a maximized window, the open panel) at the default look: window
// 728 × 384, pill 210 × 32 with 10 px shoulders, panel 680 × 360.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

#include "desktop/testing/page_calls.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The bounds of a recorded shape: [left, top, right, bottom), or null for an
// empty one.
json bounds(const json& shape) {
  if (!shape.is_array() || shape.empty()) return nullptr;
  int left = std::numeric_limits<int>::max();
  int top = left;
  int right = std::numeric_limits<int>::min();
  int bottom = right;
  for (const auto& r : shape) {
    left = std::min(left, r["x"].get<int>());
    top = std::min(top, r["y"].get<int>());
    right = std::max(right, r["x"].get<int>() + r["width"].get<int>());
    bottom = std::max(bottom, r["y"].get<int>() + r["height"].get<int>());
  }
  return json::array({left, top, right, bottom});
}

TEST(MainWindowShapeOverTheBridge, TheRecordedShapeFollowsThePanelState) {
  testing::RunningApp app(testing::kTestClockEnv);
  testing::PageCalls page(app);
  const auto shape = [&] {
    const json state = app.control("GET", "/control/state").json();
    for (const auto& w : state["windows"]) {
      if (w["label"] == "main") return bounds(w["shape"]);
    }
    return json("no window main");
  };
  const json pill = json::array({252, 0, 476, 32});
  const json panel = json::array({17, 0, 711, 360});
  const json popup = json::array({187, 0, 541, 78});
  const json line = json::array({301, 0, 427, 3});

  // Collapsed from the start: the pill and its shoulders.
  EXPECT_EQ(shape(), pill);

  // Open, and closed again.
  EXPECT_EQ(page.value("shell_peek"), nullptr);
  EXPECT_EQ(page.value("shell_get_state")["expanded"], true);
  EXPECT_EQ(shape(), panel);
  EXPECT_EQ(page.value("shell_collapse"), nullptr);
  EXPECT_EQ(shape(), pill);

  // A popup with actions reports its banner; without one the pill is back.
  EXPECT_EQ(page.value("shell_set_banner", {{"width", 340}, {"height", 78}}), nullptr);
  EXPECT_EQ(shape(), popup);
  EXPECT_EQ(page.value("shell_set_banner", {{"width", nullptr}, {"height", nullptr}}), nullptr);
  EXPECT_EQ(shape(), pill);

  // The slim line over a maximized window with the "line" look; the banner
  // of a popup still shows over it.
  EXPECT_EQ(page.value("shell_set_maximized_look", {{"look", "line"}}), nullptr);
  const json maximized{{"windows",
                        {{{"id", 5}, {"class", "editor"}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080},
                          {"pid", 1}, {"maximized", true}}}},
                       {"foreground", 5}};
  ASSERT_EQ(app.control("POST", "/control/desktop/windows", maximized).status, 200);
  app.advance_clock(750ms);
  ASSERT_EQ(page.value("shell_get_state")["slim"], true);
  EXPECT_EQ(shape(), line);
  EXPECT_EQ(page.value("shell_set_banner", {{"width", 340}, {"height", 78}}), nullptr);
  EXPECT_EQ(shape(), popup);
  EXPECT_EQ(page.value("shell_set_banner", {{"width", nullptr}, {"height", nullptr}}), nullptr);
  EXPECT_EQ(shape(), line);
}

}  // namespace
}  // namespace tobri::desktop
