// The built binary on the headless backend: the shape it records for window
// `main` follows the panel's state (the pill, the popup banner, the slim line
// over a maximized window, the open panel) at the default look: window
// 728 × 384, pill 210 × 32 with 10 px shoulders, panel 680 × 360. A pinned
// widget's window is shaped to its size with the tiles' corner radius, and
// follows a resize and a change of that radius.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

#include "core/board/widget.h"
#include "core/core_state.h"
#include "desktop/testing/page_calls.h"
#include "desktop/testing/process.h"
#include "framework/time.h"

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
  // The shape once the stage's spring has come to rest: a second on the
  // test clock (the state read first, so that the change reached the window).
  const auto settled = [&] {
    (void)shape();
    app.advance_clock(1000ms);
    return shape();
  };
  const json pill = json::array({252, 0, 476, 32});
  const json panel = json::array({17, 0, 711, 360});
  const json popup = json::array({187, 0, 541, 78});
  const json line = json::array({301, 0, 427, 3});

  // Collapsed from the start: the pill and its shoulders.
  EXPECT_EQ(shape(), pill);

  // Open: the shape follows the page's stage from the pill to the panel,
  // a frame at a time, and rests there; and closed again.
  EXPECT_EQ(page.value("shell_peek"), nullptr);
  EXPECT_EQ(page.value("shell_get_state")["expanded"], true);
  EXPECT_EQ(shape(), pill);
  app.advance_clock(48ms);
  const json opening = shape();
  ASSERT_TRUE(opening.is_array()) << opening;
  EXPECT_LT(opening[0].get<int>(), pill[0].get<int>()) << opening;
  EXPECT_GT(opening[0].get<int>(), panel[0].get<int>()) << opening;
  EXPECT_GT(opening[3].get<int>(), pill[3].get<int>()) << opening;
  EXPECT_LT(opening[3].get<int>(), panel[3].get<int>()) << opening;
  app.advance_clock(48ms);
  const json wider = shape();
  EXPECT_LT(wider[0].get<int>(), opening[0].get<int>()) << wider;
  EXPECT_EQ(settled(), panel);
  EXPECT_EQ(page.value("shell_collapse"), nullptr);
  EXPECT_EQ(settled(), pill);

  // A wider panel widens the window (828): the pill stays at its centre;
  // and back.
  (void)page.value("appearance_set_panel", {{"panel", {{"width", 780}}}});
  EXPECT_EQ(settled(), json::array({302, 0, 526, 32}));
  (void)page.value("appearance_set_panel", {{"panel", {{"width", 680}}}});
  EXPECT_EQ(settled(), pill);

  // A popup with actions reports its banner; without one the pill is back.
  EXPECT_EQ(page.value("shell_set_banner", {{"width", 340}, {"height", 78}}), nullptr);
  EXPECT_EQ(settled(), popup);
  EXPECT_EQ(page.value("shell_set_banner", {{"width", nullptr}, {"height", nullptr}}), nullptr);
  EXPECT_EQ(settled(), pill);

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
  EXPECT_EQ(settled(), line);
  EXPECT_EQ(page.value("shell_set_banner", {{"width", 340}, {"height", 78}}), nullptr);
  EXPECT_EQ(settled(), popup);
  EXPECT_EQ(page.value("shell_set_banner", {{"width", nullptr}, {"height", nullptr}}), nullptr);
  EXPECT_EQ(settled(), line);
}

// Whether the recorded shape shows the pixel (x, y).
bool shows(const json& shape, int x, int y) {
  for (const auto& r : shape) {
    const int left = r["x"].get<int>();
    const int top = r["y"].get<int>();
    if (x >= left && y >= top && x < left + r["width"].get<int>() && y < top + r["height"].get<int>()) return true;
  }
  return false;
}

TEST(PinWindowShapeOverTheBridge, APinIsShapedToItsSizeAndTheTileRadius) {
  testing::UserFolders folders;
  std::string id;
  {
    std::filesystem::create_directories(folders.data_dir());
    auto opened = core::open_core(folders.data_dir(), std::make_shared<fw::SystemTime>());
    ASSERT_TRUE(opened) << opened.error().debug();
    auto& store = *opened->core->widgets.store();
    auto list = store.list_with_pins();
    ASSERT_TRUE(list);
    for (const auto& w : *list) {
      if (w.kind == core::board::WidgetKind::Notes) id = w.id;
    }
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(store.pin(id, {core::board::PinLayer::Top, {200, 150, 320, 240}, true}, 1));
  }
  testing::AppProcess app(folders, {}, testing::kTestClockEnv);
  auto bridge = testing::wait_for_bridge(folders, app);
  ASSERT_TRUE(bridge);
  ASSERT_TRUE(testing::wait_for_set_up(*bridge, app)) << app.output();
  const std::string label = "pin-" + id;
  const auto shape = [&] {
    const json state = testing::control_call(*bridge, "GET", "/control/state").json();
    for (const auto& w : state["windows"]) {
      if (w["label"] == label) return w["shape"];
    }
    return json("no window " + label);
  };

  // The default tile radius, 22: the corners are cut, the edges' middles show.
  json pin = shape();
  EXPECT_EQ(bounds(pin), json::array({0, 0, 320, 240})) << pin;
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{319, 0}, std::pair{0, 239}, std::pair{319, 239}}) {
    EXPECT_FALSE(shows(pin, x, y)) << x << ", " << y;
  }
  for (const auto& [x, y] : {std::pair{160, 0}, std::pair{0, 120}, std::pair{319, 120}, std::pair{160, 239}}) {
    EXPECT_TRUE(shows(pin, x, y)) << x << ", " << y;
  }

  // Resized as its user would: the shape follows the new size.
  ASSERT_EQ(testing::control_call(*bridge, "POST", "/control/windows/" + label + "/size",
                                  {{"width", 400}, {"height", 300}})
                .status,
            200);
  pin = shape();
  EXPECT_EQ(bounds(pin), json::array({0, 0, 400, 300})) << pin;
  EXPECT_FALSE(shows(pin, 399, 299));
  EXPECT_TRUE(shows(pin, 399, 150));

  // Square tiles: the whole window, one rectangle.
  std::string secret;
  const json state = testing::control_call(*bridge, "GET", "/control/state").json();
  for (const auto& w : state["windows"]) {
    if (w["label"] == "main") secret = w.value("secret", "");
  }
  const auto set = testing::send_request(
      bridge->port, "POST", "app.localhost:" + std::to_string(bridge->port), "/__tobri/ipc",
      {{"Origin", bridge->app_origin}, {"X-Tobri-Window", secret}, {"Content-Type", "application/json"}},
      json{{"cmd", "appearance_set_panel"}, {"args", {{"panel", {{"tiles", {{"radius", 0}}}}}}}}.dump());
  ASSERT_EQ(set.status, 200) << set.body;
  ASSERT_EQ(set.json()["ok"], true) << set.body;
  EXPECT_EQ(shape(), json::array({{{"x", 0}, {"y", 0}, {"width", 400}, {"height", 300}}}));

  app.signal(SIGKILL);
  app.wait();
}

}  // namespace
}  // namespace tobri::desktop
