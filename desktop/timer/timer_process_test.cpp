// The focus timer over the headless bridge of the real binary, started fresh
// with its own folders on the test clock: the first answer, a short timer
// that ends in the background with its session, events and toast, phases
// that end while only the wall clock moves (a suspend), the export into the
// download folder, and a custom sound picked through the dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "desktop/testing/page_calls.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using nlohmann::json;
using std::chrono::milliseconds;

std::map<std::string, std::string> environment() {
  // No user-dirs.dirs of the machine's user: the download folder is $HOME/Downloads.
  std::map<std::string, std::string> env = kTestClockEnv;
  env["XDG_CONFIG_HOME"] = (fs::temp_directory_path() / "tobri-no-config").string();
  return env;
}

class TimerOverTheBridge : public ::testing::Test {
 protected:
  TimerOverTheBridge() : app_(environment()) {}
  json invoke(const std::string& cmd, const json& args = json::object()) { return page_.invoke(cmd, args); }
  json value(const std::string& cmd, const json& args = json::object()) { return page_.value(cmd, args); }
  fs::path home() { return app_.folders().root() / "home"; }

  RunningApp app_;
  PageCalls page_{app_};
  const std::string& secret_ = page_.secret();
};

TEST_F(TimerOverTheBridge, AFreshAppAnswersTheIdleTimer) {
  // The body as sent, members in their order.
  EXPECT_EQ(app_.call(secret_, "timer_get").body,
            R"({"ok":true,"value":{"status":"idle","durationMs":1500000,"remainingMs":1500000,"endsAtMs":null,)"
            R"("finishedAtMs":null,"taskId":null,"phase":"focus","rounds":0,"focusMs":1500000}})");
}

TEST_F(TimerOverTheBridge, AShortTimerEndsInTheBackground) {
  for (const char* event : {"timer://changed", "timer://finished"}) {
    value("plugin:event|listen", {{"event", event}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
  }
  const int64_t started = app_.control("GET", "/control/clock").json()["wallMs"].get<int64_t>();
  EXPECT_EQ(value("timer_start", {{"durationMs", 1000}})["endsAtMs"], started + 1000);

  // The turns at 500 ms and at 1 s: the second ends the timer. The driver's
  // events are queued for the page when the advance answers.
  EXPECT_EQ(app_.advance_clock(milliseconds(999))["wallMs"], started + 999);
  EXPECT_EQ(value("timer_get")["status"], "running");
  const json clock = app_.advance_clock(milliseconds(1));
  EXPECT_EQ(clock["wallMs"], started + 1000);
  const json polled = app_.poll(secret_, 0).json();
  ASSERT_TRUE(polled.contains("events")) << polled.dump();
  json finished;
  std::vector<std::string> names;
  for (const json& e : polled["events"]) {
    names.push_back(e["event"].get<std::string>());
    if (e["event"] == "timer://finished") finished = e["payload"];
  }
  ASSERT_FALSE(finished.is_null()) << "the timer did not end: " << polled.dump();
  // The start, then the driver's two.
  EXPECT_EQ(names, (std::vector<std::string>{"timer://changed", "timer://changed", "timer://finished"}));
  EXPECT_EQ(finished["finished"]["status"], "finished");
  EXPECT_EQ(finished["current"], finished["finished"]);

  const json history = value("timer_history", {{"sinceMs", 0}});
  ASSERT_EQ(history.size(), 1U) << history.dump();
  EXPECT_EQ(history[0]["outcome"], "completed");
  EXPECT_EQ(history[0]["elapsedMs"], 1000);
  EXPECT_EQ(history[0]["endedAt"], started + 1000);
  EXPECT_EQ(finished["finished"]["finishedAtMs"], started + 1000);

  const json toasts = app_.control("GET", "/control/notifications").json()["notifications"];
  ASSERT_EQ(toasts.size(), 1U) << toasts.dump();
  EXPECT_EQ(toasts[0]["title"], "Focus session done");
  EXPECT_EQ(toasts[0]["body"], "Time for a break.");

  // "+5 min" on the toast runs the phase again.
  ASSERT_EQ(app_.control("POST", "/control/notifications/timer/click", {{"action", "extend"}}).status, 200);
  const json extended = value("timer_get");
  EXPECT_EQ(extended["status"], "running");
  EXPECT_EQ(extended["endsAtMs"], started + 1000 + 300000);
  EXPECT_EQ(value("timer_history", {{"sinceMs", 0}}), json::array());
}

TEST_F(TimerOverTheBridge, APhaseThatEndsWhileOnlyTheWallClockMovesEndsWithinATurn) {
  // The tick off: no click turns come between the driver's own.
  value("timer_set_settings", {{"settings", {{"tick", false}}}});
  struct Case {
    const char* what;
    const char* command;
    json args;
    const char* toast;  // the driver's toast for the phase's end
  };
  const Case cases[] = {
      {"focus", "timer_start", {{"durationMs", 1500000}}, "Focus session done"},
      {"single timer", "timer_start_single", {{"durationMs", 120000}}, "Timer done"},
      {"short break", "timer_next", json::object(), "Break's over"},  // from idle: the first break
  };
  auto toasts = [&] { return app_.control("GET", "/control/notifications").json()["notifications"]; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    value("timer_reset");
    const int64_t ends_at = value(c.command, c.args)["endsAtMs"].get<int64_t>();
    const std::size_t shown = toasts().size();
    // The driver has planned its turns.
    const int64_t wall = app_.advance_clock(milliseconds(1000))["wallMs"].get<int64_t>();
    // A suspend: the wall clock goes on to ten minutes past the end, the
    // monotonic one (which the driver's waits are measured on) stands still.
    // The next turn ends the phase (a command would too, so none is called).
    app_.step_wall_clock(milliseconds(ends_at + 600000 - wall));
    app_.advance_clock(milliseconds(500));
    const json now = toasts();
    ASSERT_EQ(now.size(), shown + 1) << now.dump();
    EXPECT_EQ(now.back()["title"], c.toast);
  }
}

TEST_F(TimerOverTheBridge, TheExportGoesToTheDownloadFolder) {
  const json path = value("timer_export", {{"format", "csv"}, {"sinceMs", 0}});
  EXPECT_EQ(path, (home() / "Downloads" / "tobri-focus-sessions.csv").string());
  EXPECT_EQ(read_file(path.get<std::string>()),
            "started_at,ended_at,phase,outcome,minutes,planned_minutes,task,note\r\n");
}

TEST_F(TimerOverTheBridge, APickedSoundBecomesTheCustomSound) {
  const fs::path music = app_.folders().root() / "music";
  fs::create_directories(music);
  for (const char* name : {"Song.MP3", "a.wav"}) {
    const std::string command =
        "sox -q -n -r 22050 -c 2 '" + (music / name).string() + "' synth 0.3 sine 440 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const fs::path sounds = app_.folders().data_dir() / "sounds";
  auto custom_files = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(sounds)) names.insert(e.path().filename().string());
    return names;
  };

  ASSERT_EQ(app_.control("POST", "/control/dialogs/answers",
                         json::array({{{"cancel", true}}, {{"files", {(music / "Song.MP3").string()}}},
                                      {{"files", {(music / "a.wav").string()}}}}))
                .status,
            200);
  EXPECT_EQ(value("timer_import_sound"), nullptr);
  json settings = value("timer_import_sound");
  EXPECT_EQ(settings["sound"], "custom");
  EXPECT_EQ(settings["customSound"], "Song.MP3");
  EXPECT_EQ(custom_files(), (std::set<std::string>{"custom.mp3"}));

  settings = value("timer_import_sound");
  EXPECT_EQ(settings["customSound"], "a.wav");
  EXPECT_EQ(custom_files(), (std::set<std::string>{"custom.wav"}));
  EXPECT_EQ(value("timer_get_settings"), settings);
}

}  // namespace
}  // namespace tobri::desktop
