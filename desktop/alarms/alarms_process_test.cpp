// Plug-in alarms in the real binary on the test clock: a granted plug-in's
// panel alarm and full-screen alarm are written into a fresh database before
// the app starts and are due at once; the test moves the app's clock to its
// driver's first turn, watches them ring over the bridge and the control
// interface, and answers them as a page would. And an alarm that falls due,
// and later rings out its minute, while only the wall clock moves.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/core_state.h"
#include "desktop/testing/plugin_alarms.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

using namespace testing;
using nlohmann::json;
using ordered = nlohmann::ordered_json;
using std::chrono::milliseconds;

class AlarmsOverTheBridge : public ::testing::Test {
 protected:
  // The database the app will open: "pal" with a panel alarm and a
  // full-screen alarm, both due at once.
  void SetUp() override {
    const int64_t now = core::system_unix_ms();
    start(now, {{.key = "panel", .title = "Stretch", .body = "Stand up and stretch"},
                {.key = "full", .title = "Meeting", .starts_at = now, .full_screen = true}});
  }
  // Starts the app on a database with "pal" and its `alarms`, written at
  // `now` (the time an alarm's own times are taken from too).
  void start(int64_t now, const std::vector<PalAlarm>& alarms) {
    ASSERT_NO_FATAL_FAILURE(write_pal_alarms(folders_.data_dir(), "Pomodoro Pal", now, alarms));
    process_ = std::make_unique<AppProcess>(folders_, std::vector<std::string>{}, kTestClockEnv);
    auto up = wait_for_bridge(folders_, *process_);
    ASSERT_TRUE(up) << process_->output() << process_->errors();
    bridge_ = *up;
    // Window `main`: the app's own, or one made here while the app makes none.
    json main = window("main");
    if (main.is_null()) {
      ASSERT_EQ(control("POST", "/control/windows", {{"label", "main"}, {"url", "index.html"}}).status, 200);
      main = window("main");
    }
    secret_ = main.value("secret", "");
    ASSERT_FALSE(secret_.empty());
  }

  HttpAnswer control(const std::string& method, const std::string& target, const json& body = nullptr) const {
    return control_call(bridge_, method, target, body);
  }
  json state() const { return control("GET", "/control/state").json(); }
  json window(const std::string& label) const {
    const json s = state();
    for (const json& w : s["windows"]) {
      if (w["label"] == label) return w;
    }
    return nullptr;
  }
  // The bridge's whole answer, its members in the order they were written.
  ordered invoke(const std::string& cmd, const json& args = json::object()) const {
    auto answer = send_request(bridge_.port, "POST", "app.localhost:" + std::to_string(bridge_.port), "/__tobri/ipc",
                               {{"Origin", bridge_.app_origin}, {"X-Tobri-Window", secret_},
                                {"Content-Type", "application/json"}},
                               json{{"cmd", cmd}, {"args", args}}.dump());
    EXPECT_EQ(answer.status, 200) << answer.body;
    return ordered::parse(answer.body, nullptr, false);
  }
  static ordered failure(const char* kind, const char* message) {
    return ordered{{"ok", false}, {"error", {{"kind", kind}, {"message", message}}}};
  }

  UserFolders folders_;
  std::unique_ptr<AppProcess> process_;
  Bridge bridge_;
  std::string secret_;
};

TEST_F(AlarmsOverTheBridge, DueAlarmsRingInThePanelAndTheOverlayAndArePutAway) {
  // Nothing rings before the driver's first turn, a second after the start.
  advance_clock(bridge_, milliseconds(999));
  EXPECT_EQ(invoke("alarms_ringing")["value"], ordered::array());
  EXPECT_TRUE(window("alarm-overlay").is_null());
  advance_clock(bridge_, milliseconds(1));
  const ordered ringing = invoke("alarms_ringing")["value"];
  ASSERT_EQ(ringing.size(), 2u) << ringing.dump() << process_->output();

  // One tick rang both: equal ringing times keep the order of next at, then key.
  const std::vector<std::string> keys = {"pluginId", "pluginName", "key",      "at",          "title",
                                         "body",     "ringingSince", "startsAt", "completable", "fullScreen"};
  for (const ordered& alarm : ringing) {
    std::vector<std::string> got;
    for (const auto& item : alarm.items()) got.push_back(item.key());
    EXPECT_EQ(got, keys);
    EXPECT_EQ(alarm["pluginId"], "pal");
    EXPECT_EQ(alarm["pluginName"], "Pomodoro Pal");
    EXPECT_EQ(alarm["completable"], false);
  }
  EXPECT_EQ(ringing[0]["key"], "full");
  EXPECT_EQ(ringing[0]["fullScreen"], true);
  EXPECT_EQ(ringing[0]["body"], nullptr);
  EXPECT_EQ(ringing[0]["startsAt"], ringing[0]["at"]);
  EXPECT_EQ(ringing[1]["key"], "panel");
  EXPECT_EQ(ringing[1]["body"], "Stand up and stretch");
  EXPECT_EQ(ringing[1]["startsAt"], nullptr);
  EXPECT_EQ(ringing[0]["ringingSince"], ringing[1]["ringingSince"]);

  // The overlay covers the whole monitor of window `main`.
  const json s = state();
  json overlay = window("alarm-overlay");
  ASSERT_FALSE(overlay.is_null()) << s.dump();
  const json main = window("main");
  json monitor;
  for (const json& m : s["monitors"]) {
    if (main["x"] >= m["x"] && main["x"] < m["x"].get<int>() + m["width"].get<int>()) monitor = m;
  }
  ASSERT_FALSE(monitor.is_null());
  EXPECT_EQ(overlay["x"], monitor["x"]);
  EXPECT_EQ(overlay["y"], monitor["y"]);
  EXPECT_EQ(overlay["width"], monitor["width"]);
  EXPECT_EQ(overlay["height"], monitor["height"]);
  EXPECT_EQ(overlay["title"], "Alarm");
  EXPECT_EQ(overlay["url"], bridge_.app_origin + "/alarm-overlay.html");
  EXPECT_EQ(overlay["visible"], true);
  EXPECT_EQ(overlay["transparent"], true);
  EXPECT_EQ(overlay["decorations"], false);
  EXPECT_EQ(overlay["alwaysOnTop"], true);

  // The ring sound repeats every 4 s while the full-screen alarm rings: the
  // timer's default bell, as a WAV image.
  EXPECT_EQ(control("GET", "/control/sounds").json()["sounds"].size(), 1u);
  advance_clock(bridge_, milliseconds(3999));
  EXPECT_EQ(control("GET", "/control/sounds").json()["sounds"].size(), 1u);
  advance_clock(bridge_, milliseconds(1));
  const json sounds = control("GET", "/control/sounds").json()["sounds"];
  ASSERT_EQ(sounds.size(), 2u) << sounds.dump();
  for (const json& sound : sounds) {
    EXPECT_EQ(sound["kind"], "wav");
    EXPECT_EQ(sound["bytes"], 44 + 2 * 40792);
  }

  // Refusals change nothing.
  EXPECT_EQ(invoke("alarms_complete", {{"pluginId", "pal"}, {"key", "panel"}}),
            failure("invalidState", "that alarm can't be marked done"));
  EXPECT_EQ(invoke("alarms_snooze", {{"pluginId", "pal"}, {"key", "panel"}, {"minutes", 61}}),
            failure("invalidInput", "snooze for 1–60 minutes"));
  EXPECT_EQ(invoke("alarms_dismiss", {{"pluginId", "pal"}, {"key", "nope"}}),
            failure("notFound", "alarm nope not found"));
  EXPECT_EQ(invoke("alarms_ringing")["value"].size(), 2u);

  // The page hears every publication.
  ASSERT_EQ(invoke("plugin:event|listen",
                   {{"event", "alarms://changed"}, {"target", {{"kind", "Any"}}}, {"handler", 7}})["ok"],
            true);

  // The last full-screen alarm answered: the overlay is gone before the reply.
  EXPECT_EQ(invoke("alarms_dismiss", {{"pluginId", "pal"}, {"key", "full"}}), (ordered{{"ok", true}, {"value", nullptr}}));
  EXPECT_TRUE(window("alarm-overlay").is_null());
  EXPECT_FALSE(window("main").is_null());
  EXPECT_EQ(invoke("alarms_snooze", {{"pluginId", "pal"}, {"key", "panel"}, {"minutes", 60}}),
            (ordered{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(invoke("alarms_ringing"), (ordered{{"ok", true}, {"value", ordered::array()}}));

  // Events are published after the replies: poll (each poll waits for the
  // next event) until both have come, a bounded number of times.
  json events = json::array();
  for (int polls = 0; polls < 5 && events.size() < 2; ++polls) {
    const int64_t after = events.empty() ? 0 : events.back()["seq"].get<int64_t>();
    const json more = send_request(bridge_.port, "POST", "app.localhost:" + std::to_string(bridge_.port),
                                   "/__tobri/events", {{"Origin", bridge_.app_origin}, {"X-Tobri-Window", secret_}},
                                   json{{"after", after}}.dump())
                          .json()["events"];
    for (const json& e : more) events.push_back(e);
  }
  ASSERT_EQ(events.size(), 2u) << events.dump();
  for (const json& e : events) {
    EXPECT_EQ(e["event"], "alarms://changed");
    EXPECT_EQ(e["payload"], nullptr);
  }
}

// A panel alarm due five minutes after the start.
class AlarmsAcrossASuspend : public AlarmsOverTheBridge {
 protected:
  void SetUp() override { start(core::system_unix_ms(), {{.key = "later", .title = "Later", .due_in_ms = 300000}}); }
};

TEST_F(AlarmsAcrossASuspend, AnAlarmDueMeanwhileRingsAndEndsWithinATurn) {
  advance_clock(bridge_, milliseconds(1000));  // the driver's first turn: nothing due
  EXPECT_EQ(invoke("alarms_ringing")["value"], ordered::array());

  // A suspend of ten minutes: the wall clock goes on, the monotonic one
  // (which the driver's waits are measured on) stands still. The alarm rings
  // on the next turn.
  step_wall_clock(bridge_, std::chrono::minutes(10));
  const json clock = advance_clock(bridge_, milliseconds(1000));
  const ordered ringing = invoke("alarms_ringing")["value"];
  ASSERT_EQ(ringing.size(), 1u) << ringing.dump();
  EXPECT_EQ(ringing[0]["key"], "later");
  EXPECT_EQ(ringing[0]["ringingSince"], clock["wallMs"]);

  // Another, past the end of its minute: it is put away on the next turn.
  step_wall_clock(bridge_, milliseconds(61000));
  advance_clock(bridge_, milliseconds(1000));
  EXPECT_EQ(invoke("alarms_ringing")["value"], ordered::array());
}

}  // namespace
}  // namespace tobri::desktop
