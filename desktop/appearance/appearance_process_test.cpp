// The appearance commands over the bridge of the built binary: a fresh app
// data folder, two simulated monitors set through the control interface, and
// window `main` placed on one or the other as the user chooses.
#include <signal.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/testing/page_calls.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

using namespace testing;
using nlohmann::json;

// Drives a running app the way a page and a user would, and checks that the page hears of a change
// in its look once and of a repeated choice not at all. The control interface sets the monitors
// and reads the windows back, while commands and event polling go through the page and its secret.
// The order matters: the monitors come first, then window `main`, then the listener, and only then
// the changes whose events are counted. Events are compared by position, so a stray or missing one
// shifts the rows after it.
class AppearanceOverTheBridge : public ::testing::Test {
 protected:
  HttpAnswer control(const std::string& method, const std::string& target, const json& body = nullptr) {
    return app_.control(method, target, body);
  }
  // Opens window `main`, or takes the one the app opened itself; keeps its secret.
  void open_main() {
    page_.emplace(app_);
    ASSERT_FALSE(page_->secret().empty());
  }
  json invoke(const std::string& cmd, const json& args = json::object()) { return page_->invoke(cmd, args); }
  json value_of(const std::string& cmd, const json& args = json::object()) { return page_->value(cmd, args); }
  // The user chooses the monitor window `main` hangs on.
  void choose_monitor(const std::string& id) { value_of("shell_set_monitor", {{"id", id}}); }
  // The appearance events the page has received, waiting until there are `count`.
  std::vector<json> appearance_events(std::size_t count) {
    std::vector<json> seen;
    uint64_t after = 0;
    // Passing `next` back as `after` moves the poll past what was already read. A batch is taken
    // whole, so the result can exceed `count`; an empty or failed poll ends the wait early, and
    // the caller's size check then shows the shortfall.
    while (seen.size() < count) {
      auto polled = app_.poll(page_->secret(), after);
      EXPECT_EQ(polled.status, 200) << polled.body;
      const json body = polled.json();
      if (polled.status != 200 || body["events"].empty()) break;
      for (const auto& e : body["events"]) {
        if (e["event"] == "shell://appearance-changed") seen.push_back(e["payload"]);
      }
      after = body["next"].get<uint64_t>();
    }
    return seen;
  }

  // The page calls are built from the app, so the app is declared first and destroyed last.
  RunningApp app_;
  std::optional<PageCalls> page_;
};

TEST_F(AppearanceOverTheBridge, ServesTheCommandsAndTellsThePageOfEachChangeOnce) {
  const json monitors = json::parse(R"({"monitors":[
      {"id":"left-1","x":0,"y":0,"width":1920,"height":1080,"primary":true},
      {"id":"right-2","x":1920,"y":0,"width":2560,"height":1440}]})");
  ASSERT_EQ(control("POST", "/control/monitors", monitors).status, 200);
  open_main();
  ASSERT_EQ(invoke("plugin:event|listen", {{"event", "shell://appearance-changed"},
                                           {"target", {{"kind", "Any"}}},
                                           {"handler", 1}})["ok"],
            true);

  const json fresh = value_of("appearance_get");
  // The window is larger than the panel: 680 + 48 = 728 wide and 360 + 24 = 384 high. The same 48
  // gives 748 for the 700 panel further down.
  EXPECT_EQ(fresh["layout"], json::parse(R"({"pillWidth":210.0,"pillHeight":32.0,"pillOffsetY":0.0,
      "panelWidth":680.0,"panelHeight":360.0,"windowWidth":728.0,"windowHeight":384.0})"));
  EXPECT_EQ(fresh["overridden"], false);
  EXPECT_EQ(fresh["galdrum"], "always");
  EXPECT_EQ(fresh["style"]["fill"], json::parse(R"({"kind":"solid","color":"#000000"})"));

  // 119.5 lies just under the lower bound of 120. The listener is already on, so this refusal must
  // also send nothing, or the six events below would not line up.
  EXPECT_EQ(invoke("appearance_set_style", {{"style", {{"width", 119.5}}}, {"scope", "global"}})["error"],
            json::parse(R"({"kind":"invalidInput","message":"width must be between 120 and 400"})"));
  const json themes = value_of("appearance_list_themes");
  // At least nine, so that the indexing below stays in range; further themes may follow the
  // built-in ones.
  ASSERT_GE(themes.size(), 9u);
  const char* ids[] = {"builtin:vibrant",  "builtin:island", "builtin:fluent", "builtin:hardware", "builtin:paper",
                       "builtin:midnight", "builtin:sunset", "builtin:glass",  "builtin:terminal"};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(themes[i]["id"], ids[i]);
  EXPECT_EQ(invoke("appearance_delete_theme", {{"id", "builtin:paper"}})["error"],
            json::parse(R"({"kind":"invalidInput","message":"built-in themes can't be deleted"})"));

  choose_monitor("left-1");                                                           // 1: onto left-1
  // Display scope stores the 300 for left-1 alone: right-2 still shows 210 in event 3, and coming
  // back to left-1 brings the 300 back without setting it again.
  value_of("appearance_set_style", {{"style", {{"width", 300}}}, {"scope", "display"}});  // 2
  choose_monitor("right-2");                                                          // 3: onto right-2
  // Choosing the same display resolves to an equal look, so no event is due; eight calls in this
  // block make six events.
  choose_monitor("right-2");                                                          //    the same display
  choose_monitor("left-1");                                                           // 4: back to left-1
  value_of("appearance_set_galdrum", {{"mode", "never"}});                            // 5
  value_of("appearance_set_galdrum", {{"mode", "never"}});                            //    nothing new
  value_of("appearance_set_panel", {{"panel", {{"width", 700}}}});                    // 6

  const std::vector<json> events = appearance_events(6);
  ASSERT_EQ(events.size(), 6u);
  struct Seen {
    const char* display;
    bool overridden;
    double pill_width;
  };
  // The last three rows are alike in these fields. What sets them apart, the galdrum mode and the
  // window width, is checked after the loop.
  const Seen expected[] = {{"left-1", false, 210}, {"left-1", true, 300}, {"right-2", false, 210},
                           {"left-1", true, 300},  {"left-1", true, 300}, {"left-1", true, 300}};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(events[i]["display"]["id"], expected[i].display) << i;
    EXPECT_EQ(events[i]["overridden"], expected[i].overridden) << i;
    EXPECT_EQ(events[i]["layout"]["pillWidth"], expected[i].pill_width) << i;
  }
  EXPECT_EQ(events[3]["galdrum"], "always");
  EXPECT_EQ(events[4]["galdrum"], "never");
  EXPECT_EQ(events[5]["layout"]["windowWidth"], 748.0);
  // The event carries the whole look, equal to what a fresh query answers.
  EXPECT_EQ(events[5], value_of("appearance_get"));

  // The new panel width had window `main` sized again.
  const json state = control("GET", "/control/state").json();
  for (const auto& w : state["windows"]) {
    if (w["label"] == "main") {
      EXPECT_EQ(w["width"], 748);
    }
  }
}

}  // namespace
}  // namespace tobri::desktop
