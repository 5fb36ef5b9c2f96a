// The shell over the bridge of the built binary on the test clock, with a
// page listening on window `main`: the panel's state, its place on the
// default and on a chosen monitor, expand and collapse under a resting
// pointer, hide, snooze, a full-screen window, and the shell's events
// reaching the page. A second start with the hidden flag stored gets ready
// with window `main` hidden.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

#include "desktop/testing/page_calls.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class ShellOverTheBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<testing::RunningApp>(testing::kTestClockEnv);
    page_ = std::make_unique<testing::PageCalls>(*app_);
    for (const char* event : {"shell://changed", "shell://peek", "shell://presence", "shell://approach"}) {
      ASSERT_EQ(page_->invoke("plugin:event|listen",
                              {{"event", event}, {"target", {{"kind", "Any"}}}, {"handler", 1}})["ok"],
                true);
    }
  }

  json main_window() {
    const json state = app_->control("GET", "/control/state").json();
    for (const auto& w : state["windows"]) {
      if (w["label"] == "main") return w;
    }
    return nullptr;
  }
  json shell_state() { return page_->value("shell_get_state"); }
  void advance(std::chrono::milliseconds by) { app_->advance_clock(by); }
  void pointer(int x, int y) { ASSERT_EQ(app_->control("POST", "/control/desktop/pointer", {{"x", x}, {"y", y}}).status, 200); }
  // The names and payloads of the events the page has received.
  std::vector<json> events() {
    const json answer = app_->poll(page_->secret(), 0).json();
    std::vector<json> seen;
    for (const auto& e : answer["events"]) seen.push_back(json{{e["event"].get<std::string>(), e["payload"]}});
    return seen;
  }
  bool received(const json& event) {
    const auto seen = events();
    return std::find(seen.begin(), seen.end(), event) != seen.end();
  }

  std::unique_ptr<testing::RunningApp> app_;
  std::unique_ptr<testing::PageCalls> page_;
};

TEST_F(ShellOverTheBridge, ThePanelFollowsItsCommandsThePointerAndTheDesktop) {
  // A fresh app: collapsed, in the wire form byte for byte.
  const auto raw = app_->call(page_->secret(), "shell_get_state");
  EXPECT_NE(raw.body.find("\"value\":{\"expanded\":false,\"pinned\":false,\"slim\":false}"), std::string::npos)
      << raw.body;
  EXPECT_EQ(page_->value("shell_pin"), nullptr);
  EXPECT_EQ(shell_state()["expanded"], false);

  // The default panel (680×360, window 728×384) at the top centre of the default monitor.
  json main = main_window();
  EXPECT_EQ(main["width"], 728);
  EXPECT_EQ(main["height"], 384);
  EXPECT_EQ(main["x"], 596);
  EXPECT_EQ(main["y"], 0);
  EXPECT_EQ(main["visible"], true);

  // A pointer resting on the pill expands it after 90 ms; the watch polls
  // every 100 ms while the pointer is away, and every 16 ms once it is near.
  pointer(596 + 364, 10);
  advance(100ms);  // the turn that finds it on the pill starts the dwell
  EXPECT_EQ(shell_state()["expanded"], false);
  advance(89ms);
  EXPECT_EQ(shell_state()["expanded"], false);
  advance(7ms);  // the first turn at least 90 ms into the dwell
  EXPECT_EQ(shell_state()["expanded"], true);
  EXPECT_EQ(main_window()["clickThrough"], false);
  // Leaving it collapses it 300 ms later.
  pointer(596 + 364, 900);
  advance(16ms);  // the turn that finds it gone starts the leave
  advance(299ms);
  EXPECT_EQ(shell_state()["expanded"], true);
  advance(5ms);
  EXPECT_EQ(shell_state()["expanded"], false);
  EXPECT_EQ(main_window()["clickThrough"], true);
  EXPECT_TRUE(received({{"shell://changed", {{"expanded", true}, {"pinned", false}, {"slim", false}}}}));
  EXPECT_TRUE(received({{"shell://changed", {{"expanded", false}, {"pinned", false}, {"slim", false}}}}));
  EXPECT_TRUE(received({{"shell://approach", 0}}));
  EXPECT_TRUE(received({{"shell://approach", nullptr}}));

  // A peek, and presence after two minutes without input.
  EXPECT_EQ(page_->value("shell_peek"), nullptr);
  EXPECT_TRUE(received({{"shell://peek", nullptr}}));
  advance(2500ms);
  EXPECT_EQ(shell_state()["expanded"], false);
  advance(120'000ms);
  EXPECT_TRUE(received({{"shell://presence", "idle"}}));

  // The two-monitor example of docs/headless.md and the second one chosen:
  // the work area's top, centred on the monitor's full width.
  const json monitors = json::parse(R"({"monitors": [
      {"id": "headless-1", "name": "Left", "x": 0, "y": 0, "width": 1920, "height": 1080, "primary": true},
      {"id": "headless-2", "x": 1920, "y": 0, "width": 2560, "height": 1440, "scale": 2,
       "workArea": {"x": 1920, "y": 40, "width": 2560, "height": 1400}}]})");
  ASSERT_EQ(app_->control("POST", "/control/monitors", monitors).status, 200);
  EXPECT_EQ(page_->value("shell_set_monitor", {{"id", "headless-2"}}), nullptr);
  main = main_window();
  EXPECT_EQ(main["x"], 2472);
  EXPECT_EQ(main["y"], 40);
  const json list = page_->value("shell_list_monitors");
  EXPECT_EQ(list["selected"], "headless-2");
  EXPECT_EQ(list["monitors"][1], json::parse("{\"id\":\"headless-2\",\"label\":\"Display 2 \u2014 2560\u00d71440\",\"primary\":false}"));
  EXPECT_EQ(page_->value("shell_set_monitor", {{"id", "headless-1"}}), nullptr);

  // A full-screen window of another program hides the collapsed pill.
  const json full{{"windows", {{{"id", 3}, {"class", "mpv"}, {"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1080},
                                {"pid", 1}, {"resizable", false}}}}};
  ASSERT_EQ(app_->control("POST", "/control/desktop/windows", full).status, 200);
  advance(750ms);
  EXPECT_EQ(main_window()["visible"], false);
  ASSERT_EQ(app_->control("POST", "/control/desktop/windows", {{"windows", json::array()}}).status, 200);
  advance(750ms);
  EXPECT_EQ(main_window()["visible"], true);

  // A snooze hides it for 600 s.
  EXPECT_EQ(page_->value("shell_snooze"), nullptr);
  EXPECT_EQ(main_window()["visible"], false);
  advance(599'999ms);
  EXPECT_EQ(main_window()["visible"], false);
  advance(1ms);
  EXPECT_EQ(main_window()["visible"], true);
}

TEST_F(ShellOverTheBridge, HidingStoresTheFlagAndTheNextStartIsReadyWithTheWindowHidden) {
  EXPECT_EQ(page_->value("shell_hide"), nullptr);
  EXPECT_EQ(main_window()["visible"], false);
  // The flag is written on a blocking worker; the next clock step has let it run.
  advance(0ms);
  app_->process().signal(SIGTERM);
  ASSERT_TRUE(testing::pass_quit_watchdog(app_->process(), app_->bridge())) << app_->process().output();
  ASSERT_TRUE(app_->process().wait(std::chrono::seconds(20)));

  testing::AppProcess again(app_->folders(), {}, testing::kTestClockEnv);
  auto bridge = testing::wait_for_bridge(app_->folders(), again);
  ASSERT_TRUE(bridge);
  ASSERT_TRUE(testing::wait_for_set_up(*bridge, again)) << again.output();
  const json state = testing::control_call(*bridge, "GET", "/control/state").json();
  bool seen = false;
  for (const auto& w : state["windows"]) {
    if (w["label"] == "main") {
      seen = true;
      EXPECT_EQ(w["visible"], false);
    }
  }
  EXPECT_TRUE(seen);
  again.signal(SIGKILL);
  again.wait();
}

}  // namespace
}  // namespace tobri::desktop
