// The timer on a running headless application with its own Core, on the test
// clock: the commands as a page receives them (arguments, refusals, events,
// settings, history, export, the import's dialog), and the driver's turns
// every 500 ms with their sounds, events and toasts, and the toast's buttons.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/core_state.h"
#include "core/db/testing/fixture.h"
#include "desktop/ipc/dispatch.h"
#include "desktop/testing/core_app.h"
#include "desktop/timer/commands.h"
#include "desktop/timer/driver.h"
#include "desktop/timer/timer_events.h"
#include "framework/headless/testing/control_client.h"
#include "framework/log.h"
#include "framework/testing/log_capture.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using fw::headless::testing::HeadlessApp;
using std::chrono::milliseconds;

// Drives the timer's commands and its background driver in a headless app whose clock stands still
// until a test moves it. A test body runs inside run(), on a client thread beside the app; it
// sends commands through call, ok or refused and moves time with advance. What happened is read
// back from the recorded events, the control endpoints for toasts and sounds, and SQL on the
// store. Taking the events empties the list, so tests drop those of the preparation before the
// step they check. Rows the driver must find at its first turn are written before run().
constexpr int64_t kStart = 1'700'000'000'000;  // 2023-11-14T22:13:20Z

// Gives each test its own clock, app, core and driver, all joined in SetUp. Commands, driver and
// SQL helper work on the same core, so a test can change the timer through one and check it
// through another.
class TimerAppTest : public ::testing::Test {
 protected:
  // The order matters: the data folder exists before the core opens in it, the core is managed
  // before a command can ask the app for it, and both listeners stand before the driver starts, so
  // no event of its first turn is lost. A failed open returns at the assertion, before the result
  // is dereferenced. The configuration folder is redirected into the test's own folder, which
  // keeps the download folder setting of the machine's user out of the export test.
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (h_.env.dir() / "config").c_str(), 1);
    fs::create_directories(h_.env.dir() / "data");
    auto opened = core::open_core(h_.env.dir() / "data", app().time());
    ASSERT_TRUE(opened) << opened.error().debug();
    core_ = opened->core;
    app().manage(core_);
    app().listen(kTimerChangedEvent, [this](const fw::Json& p) { record("changed", p); });
    app().listen(kTimerFinishedEvent, [this](const fw::Json& p) { record("finished", p); });
    fw::AppHandle handle = app();
    driver_ = start_timer_driver(handle, core_);
  }

  fw::AppHandle app() const { return h_.handle(); }
  // Moves the test clock on; the driver's turns due meanwhile run.
  void advance(int64_t ms) { time_->advance(milliseconds(ms)); }
  // Runs the app on this thread and `client` on another.
  void run(const std::function<void()>& client) {
    // The client's lambda runs on its own thread, so a failing ASSERT_ in a test body leaves that
    // lambda, not the surrounding test function.
    h_.run_with_client([&](const fw::AppHandle&) { client(); });
  }

  // Built at the first call and then shared by the tests of this process; it holds the timer's
  // rows alone. Per-test state therefore comes from the app passed with each call, not from the
  // table.
  static const CommandTable& table() {
    static const CommandTable table(timer_commands());
    return table;
  }
  // Returns the raw answer, success or refusal, for tests that must look at both. The two helpers
  // below take one outcome for granted and give back just its value.
  fw::testing::RecordingSink::Answer call(const std::string& command, Json args = Json::object()) {
    return testing::call_command(table(), app(), command, std::move(args));
  }
  Json ok(const std::string& command, Json args = Json::object()) {
    return testing::ok_command(table(), app(), command, std::move(args));
  }
  Json refused(const std::string& command, Json args = Json::object()) {
    return testing::refused_command(table(), app(), command, std::move(args));
  }
  static Json error(const char* kind, const std::string& message) { return testing::command_error(kind, message); }

  // The events since the last take: "changed" or "finished" with the payload.
  std::vector<std::pair<std::string, Json>> take_events() {
    // Swaps the list out under the lock, so an event that arrives meanwhile lands either in this
    // batch or in the next one, never in both and never in neither.
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }
  Json toasts() const { return h_.control("GET", "/control/notifications").json()["notifications"]; }
  // Picks out title, body and actions, so a test can compare a toast's wording without its id or
  // silent flag. With no toast shown yet it answers a null value, which then differs from an
  // expected toast instead of reading past an empty list.
  Json last_toast() const {
    Json all = toasts();
    return all.empty() ? Json() : Json{{"title", all.back()["title"]}, {"body", all.back()["body"]},
                                      {"actions", all.back()["actions"]}};
  }
  // The frame counts of the sounds played after sound number `after`.
  std::vector<int64_t> sounds_after(int64_t after) const {
    std::vector<int64_t> frames;
    const Json listed = h_.control("GET", "/control/sounds?after=" + std::to_string(after)).json();
    for (const auto& s : listed["sounds"]) {
      // An entry without a frame count becomes -1, which matches no chime's length, so it shows up
      // in a comparison rather than being passed over.
      frames.push_back(s.value("frames", int64_t{-1}));
    }
    return frames;
  }
  // Gives the number of the last sound played: when `next` is 4 the last was number 3, and
  // sounds_after(3) lists just what follows. Tests take this mark first, to leave earlier chimes
  // out of their counts.
  int64_t sounds_seen() const { return h_.control("GET", "/control/sounds").json()["next"].get<int64_t>() - 1; }
  // Answers the rows as text: columns joined by a bar, a null written as NULL, and a line break
  // after each row, the last one included. Expected strings need that final break.
  std::string sql(const std::string& query) {
    return core_->store->with([&](core::store::Connection& c) { return core::db::testing::dump(c, query); });
  }
  fs::path home() const { return h_.env.dir(); }

  // Declared before the app because the app's builder lambda below reads it while the app is being
  // made; members are initialised in the order of declaration.
  std::shared_ptr<fw::TestTime> time_ = std::make_shared<fw::TestTime>(kStart);
  HeadlessApp h_{[this](fw::Builder& builder) { builder.time_source(time_); }};
  std::shared_ptr<core::Core> core_;
  // Keeps the driver's task for the length of the test. Declared after the core and the app, it is
  // destroyed before them.
  fw::TimedTask driver_;

 private:
  // Called by the listeners while the client thread may be taking the list, hence the same lock as
  // in take_events.
  void record(const char* name, const fw::Json& payload) {
    std::lock_guard lock(mutex_);
    events_.emplace_back(name, payload);
  }
  std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
};

// --- commands ------------------------------------------------------------------

TEST_F(TimerAppTest, AFreshAppAnswersTheDefaultIdleTimerAndSettings) {
  run([&] {
    // The dumped text is compared, so the order of the keys and the presence of the null ones are
    // checked as well as the values. The default focus is 1500000 ms, 25 minutes.
    EXPECT_EQ(ok("timer_get").dump(),
              R"({"status":"idle","durationMs":1500000,"remainingMs":1500000,"endsAtMs":null,"finishedAtMs":null,)"
              R"("taskId":null,"phase":"focus","rounds":0,"focusMs":1500000})");
    EXPECT_EQ(ok("timer_get_settings").dump(),
              R"({"focusMs":1500000,"shortBreakMs":300000,"longBreakMs":900000,"roundsPerLongBreak":4,)"
              R"("autoStartBreaks":false,"autoStartFocus":false,"sound":"bell","customSound":null,"volume":70,)"
              R"("tick":false,"notify":true,"dailyGoal":8,"breakTips":true,"breakOverlay":false})");
    EXPECT_EQ(ok("timer_history", {{"sinceMs", 0}}), Json::array());
    EXPECT_TRUE(take_events().empty());
    // Asking for the timer must not store it: the idle answer is built from the settings, and the
    // row appears only with a change.
    EXPECT_EQ(sql("SELECT COUNT(*) FROM timer_state"), "0\n");
  });
}

TEST_F(TimerAppTest, ArgumentsThatCannotBeReadAreRefusedBeforeAnythingRuns) {
  run([&] {
    struct Case {
      const char* command;
      Json args;
      std::string rejection;
    };
    // Each case fails while its arguments are being decoded, so the refusal is a plain string
    // rather than an object with a kind and a message. A volume of 256 belongs here because it
    // does not fit in eight bits; 101 does fit, and is refused later by the check of the settings
    // themselves.
    const Case cases[] = {
        {"timer_start", {{"durationMs", 1500000.5}},
         "invalid args `durationMs` for command `timer_start`: invalid type: floating point `1500000.5`, expected i64"},
        {"timer_start", {{"durationMs", "1500000"}},
         "invalid args `durationMs` for command `timer_start`: invalid type: string \"1500000\", expected i64"},
        {"timer_start", {{"durationMs", nullptr}},
         "invalid args `durationMs` for command `timer_start`: invalid type: null, expected i64"},
        {"timer_start_single", Json::object(),
         "invalid args `durationMs` for command `timer_start_single`: command timer_start_single missing required key "
         "durationMs"},
        {"timer_start", {{"durationMs", 60000}, {"taskId", 42}},
         "invalid args `taskId` for command `timer_start`: invalid type: integer `42`, expected a string"},
        {"timer_extend", {{"ms", 1.5}},
         "invalid args `ms` for command `timer_extend`: invalid type: floating point `1.5`, expected i64"},
        {"timer_interrupt", {{"note", false}},
         "invalid args `note` for command `timer_interrupt`: invalid type: boolean `false`, expected a string"},
        {"timer_set_settings", {{"settings", {{"volume", 256}}}},
         "invalid args `settings` for command `timer_set_settings`: invalid value: integer `256`, expected u8"},
        {"timer_set_settings", {{"settings", {{"sound", "Bell"}}}},
         "invalid args `settings` for command `timer_set_settings`: unknown variant `Bell`, expected one of "
         "`system`, `bell`, `digital`, `soft`, `custom`, `none`"},
        {"timer_set_settings", {{"settings", "x"}},
         "invalid args `settings` for command `timer_set_settings`: invalid type: string \"x\", expected struct "
         "TimerSettings"},
        {"timer_history", Json::object(),
         "invalid args `sinceMs` for command `timer_history`: command timer_history missing required key sinceMs"},
    };
    for (const Case& c : cases) EXPECT_EQ(refused(c.command, c.args), Json(c.rejection)) << c.command;
    // Decoding comes before the command's own work, so neither an event nor a stored row may be
    // left behind, even where another argument of the same call was good, as with the 60000 ms
    // start and its numeric task id.
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(sql("SELECT COUNT(*) FROM timer_state") + sql("SELECT COUNT(*) FROM settings WHERE key = 'timer.settings'"),
              "0\n0\n");
  });
}

TEST_F(TimerAppTest, EverySuccessfulChangeAnnouncesItsSnapshotOnceAndRefusalsNothing) {
  run([&] {
    struct Step {
      const char* command;
      Json args;
      Json refusal;  // null: must succeed
    };
    // The steps share one timer, so their order is part of the test. Lengths are tried just
    // outside their limits: 999 ms is below a second, 86400001 ms is one more than 24 hours, while
    // 3600000 ms, exactly 60 minutes, is accepted as an extension. Extending by 0 on an idle timer
    // reports the bad amount, not the state, so the amount is checked first. After timer_next a
    // break runs; delaying it by a minute brings back a focus phase, which is why the interruption
    // after it succeeds.
    const Step steps[] = {
        {"timer_reset", Json::object(), nullptr},  // nothing to change, still announced
        {"timer_pause", Json::object(), error("invalidState", "timer is not running")},
        {"timer_resume", Json::object(), error("invalidState", "timer is not paused")},
        {"timer_extend", {{"ms", 0}}, error("invalidInput", "add between 1 second and 60 minutes")},
        {"timer_extend", {{"ms", 60000}}, error("invalidState", "timer is not started")},
        {"timer_set_task", {{"taskId", "t"}}, error("invalidState", "timer is not started")},
        {"timer_interrupt", Json::object(), error("invalidState", "no focus session is going")},
        {"timer_start", {{"durationMs", 999}}, error("invalidInput", "a timer must last between 1 second and 24 hours")},
        {"timer_start", {{"durationMs", -5}}, error("invalidInput", "a timer must last between 1 second and 24 hours")},
        {"timer_start_single", {{"durationMs", 86400001}},
         error("invalidInput", "a timer must last between 1 second and 24 hours")},
        {"timer_start", {{"durationMs", 60000}, {"taskId", "   "}}, error("invalidInput", "task id is empty")},
        {"timer_start", {{"durationMs", 1500000}, {"taskId", nullptr}}, nullptr},
        {"timer_pause", {{"taskId", "ignored"}}, nullptr},
        {"timer_pause", Json::object(), error("invalidState", "timer is not running")},
        {"timer_resume", Json::object(), nullptr},
        {"timer_extend", {{"ms", 3600000}}, nullptr},
        {"timer_set_task", {{"taskId", " t "}}, nullptr},
        {"timer_delay_break", {{"ms", 1000}}, error("invalidState", "no break is under way")},
        {"timer_next", Json::object(), nullptr},
        {"timer_delay_break", {{"ms", 999}}, error("invalidInput", "add between 1 second and 60 minutes")},
        {"timer_delay_break", {{"ms", 60000}}, nullptr},
        {"timer_interrupt", {{"note", " phone "}}, nullptr},
        {"timer_start_single", {{"durationMs", 60000}}, nullptr},
    };
    for (const Step& s : steps) {
      // Two seconds between steps give the driver turns of its own while a phase runs. They must
      // add no event, or the count of one per success would fail.
      advance(2000);
      auto answer = call(s.command, s.args);
      auto events = take_events();
      if (s.refusal.is_null()) {
        ASSERT_TRUE(answer.ok) << s.command << ": " << answer.value.dump();
        // Asserted rather than expected, because the next lines index the first event and would
        // read past the end of an empty list.
        ASSERT_EQ(events.size(), 1U) << s.command;
        EXPECT_EQ(events[0].first, "changed");
        // The event carries the very snapshot the command answered, so a page that listens and the
        // page that called end up with the same state.
        EXPECT_EQ(events[0].second, answer.value) << s.command;
      } else {
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, s.refusal) << s.command << " " << s.args.dump();
        EXPECT_TRUE(events.empty()) << s.command;
      }
    }
    ok("timer_get");
    EXPECT_TRUE(take_events().empty());
    // Two focus phases left a record: timer_next skipped the first, without a note, and the
    // interruption closed the delayed one with its note trimmed. The single timer started last is
    // still running and has none yet.
    EXPECT_EQ(sql("SELECT outcome, phase, note FROM timer_sessions ORDER BY rowid"),
              "skipped|focus|NULL\ninterrupted|focus|phone\n");
  });
}

TEST_F(TimerAppTest, SettingsAreStoredWholeAndChangeAnIdleTimerSilently) {
  run([&] {
    const Json defaults = ok("timer_get_settings");
    // An empty object is a valid setting: each key left out is filled in, so the answer equals the
    // defaults.
    EXPECT_EQ(ok("timer_set_settings", {{"settings", Json::object()}}), defaults);
    Json only_focus = defaults;
    only_focus["focusMs"] = 3000000;
    // The unknown key is dropped instead of refused, and the stored text is the full set of
    // settings, not just the key that was sent.
    EXPECT_EQ(ok("timer_set_settings", {{"settings", {{"focusMs", 3000000}, {"unknown", 1}}}}), only_focus);
    EXPECT_EQ(sql("SELECT value FROM settings WHERE key = 'timer.settings'"), only_focus.dump() + "\n");
    // An idle timer has no length of its own yet, so its duration, remaining time and focus length
    // all follow the new setting to 3000000 ms, 50 minutes. No event tells of it.
    const Json idle = ok("timer_get");
    EXPECT_EQ(idle["durationMs"], 3000000);
    EXPECT_EQ(idle["remainingMs"], 3000000);
    EXPECT_EQ(idle["focusMs"], 3000000);
    EXPECT_TRUE(take_events().empty());

    // These values decode without trouble and are refused by the settings' own limits, so the
    // answer is an invalidInput object. The last check below shows that a refused set leaves the
    // stored one as it was.
    EXPECT_EQ(refused("timer_set_settings", {{"settings", {{"focusMs", -1}}}}),
              error("invalidInput", "focus must last 1–180 minutes"));
    EXPECT_EQ(refused("timer_set_settings", {{"settings", {{"volume", 101}}}}),
              error("invalidInput", "volume is 0–100"));
    EXPECT_EQ(refused("timer_set_settings", {{"settings", {{"sound", "custom"}, {"customSound", nullptr}}}}),
              error("invalidInput", "add a sound file first"));
    EXPECT_EQ(ok("timer_get_settings"), only_focus);
  });
}

TEST_F(TimerAppTest, TheHistoryListsEverySessionWithAllItsKeys) {
  run([&] {
    ok("timer_start", {{"durationMs", 1500000}, {"taskId", "t1"}});
    advance(600000);
    ok("timer_interrupt", {{"note", "  the door  "}});
    const Json history = ok("timer_history", {{"sinceMs", kStart}});
    ASSERT_EQ(history.size(), 1U);
    // The id is made by the app, so it is copied from the answer; the other values are fixed by
    // the test clock. The elapsed time is the 600000 ms that ran of the planned 1500000. The title
    // is null because no task t1 was created.
    Json expected = {{"id", history[0]["id"]},       {"phase", "focus"},           {"outcome", "interrupted"},
                     {"startedAt", kStart},          {"endedAt", kStart + 600000}, {"elapsedMs", 600000},
                     {"plannedMs", 1500000},         {"taskId", "t1"},             {"taskTitle", nullptr},
                     {"note", "the door"},           {"updatedAt", kStart + 600000}};
    EXPECT_EQ(history[0].dump(), expected.dump());
    // The bound is inclusive and not measured from the start: the session began at kStart, yet it
    // is listed for a bound of 600000 ms later, its end, and drops out one millisecond after that.
    EXPECT_EQ(ok("timer_history", {{"sinceMs", kStart + 600001}}), Json::array());
    EXPECT_EQ(ok("timer_history", {{"sinceMs", kStart + 600000}}).size(), 1U);
  });
}

TEST_F(TimerAppTest, ExportWritesANewFileIntoTheDownloadFolder) {
  run([&] {
    ok("timer_start", {{"durationMs", 1500000}, {"taskId", "t"}});
    advance(90000);
    ok("timer_interrupt", {{"note", "=a,b"}});
    const fs::path downloads = home() / "Downloads";

    // The format must match in lower case, and it is checked before the disk is touched: a refused
    // export does not even create the download folder.
    EXPECT_EQ(refused("timer_export", {{"format", "CSV"}, {"sinceMs", 0}}), error("invalidInput", "export as csv or ics"));
    EXPECT_EQ(refused("timer_export", {{"format", "json"}, {"sinceMs", 0}}), error("invalidInput", "export as csv or ics"));
    EXPECT_FALSE(fs::exists(downloads));

    const Json first = ok("timer_export", {{"format", "csv"}, {"sinceMs", 0}});
    EXPECT_EQ(first, Json((downloads / "tobri-focus-sessions.csv").string()));
    std::ifstream in(first.get<std::string>(), std::ios::binary);
    const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The 90000 ms that ran are written as 1.5 minutes and the planned 1500000 ms as 25.0. The
    // note begins with an equals sign, so an apostrophe goes before it to stop a spreadsheet from
    // reading it as a formula; its comma is why the field is quoted. Lines end in CR LF.
    EXPECT_EQ(csv,
              "started_at,ended_at,phase,outcome,minutes,planned_minutes,task,note\r\n"
              "2023-11-14T22:13:20Z,2023-11-14T22:14:50Z,focus,interrupted,1.5,25.0,,\"'=a,b\"\r\n");
    // A second export leaves the first file alone and takes the next number, starting at 2.
    EXPECT_EQ(ok("timer_export", {{"format", "csv"}, {"sinceMs", 0}}),
              Json((downloads / "tobri-focus-sessions (2).csv").string()));

    // A folder or a dangling link under a name takes it.
    fs::create_directory(downloads / "tobri-focus-sessions.ics");
    // The link points at nothing, so a check that follows links would call the name free. Writing
    // there would then create the link's target, which the test rules out below.
    fs::create_symlink(downloads / "nowhere", downloads / "tobri-focus-sessions (2).ics");
    // The session ended at 90000 ms, one before this bound, so none is left. The export still
    // succeeds and writes a calendar with its frame and no entries.
    const Json ics = ok("timer_export", {{"format", "ics"}, {"sinceMs", kStart + 90001}});
    EXPECT_EQ(ics, Json((downloads / "tobri-focus-sessions (3).ics").string()));
    EXPECT_FALSE(fs::exists(downloads / "nowhere"));
    std::ifstream ics_in(ics.get<std::string>(), std::ios::binary);
    const std::string calendar((std::istreambuf_iterator<char>(ics_in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(calendar,
              "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tobri Galdrum//Focus timer//EN\r\nEND:VCALENDAR\r\n");

    // The user's own download folder.
    fs::create_directories(home() / "config");
    // SetUp pointed the configuration folder at this path. The next export must expand $HOME,
    // accept a name outside ASCII, create the folder, and begin again at the plain file name since
    // the new folder is empty.
    std::ofstream(home() / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Hämtat\"\n";
    EXPECT_EQ(ok("timer_export", {{"format", "csv"}, {"sinceMs", 0}}),
              Json((home() / "Hämtat" / "tobri-focus-sessions.csv").string()));
    EXPECT_TRUE(take_events().size() == 2U);  // the start and the interruption only
  });
}

TEST_F(TimerAppTest, TheImportShowsTheAudioDialogAndRefusesWhatItCannotUse) {
  run([&] {
    const fs::path music = home() / "Music";
    fs::create_directories(music);
    std::ofstream(music / "x.wav") << "not audio at all";
    std::ofstream(music / "song.mp4") << "x";
    // Makes a real recording of 0.2 s, the one file here that can be decoded. The sox program must
    // be installed, otherwise the test stops at this assertion.
    ASSERT_EQ(std::system(("sox -q -n -r 22050 -c 1 '" + (music / "tone.wav").string() + "' synth 0.2 sine 440")
                              .c_str()),
              0);
    // The answer is posted before the command runs, because the command opens the dialog and does
    // not return to the client until it has been answered.
    auto answer = [&](const Json& body) { ASSERT_EQ(h_.control("POST", "/control/dialogs/answers", body).status, 200); };

    answer({{"cancel", true}});
    // Cancelling is a success with a null value, not a refusal, so a page has no error to show.
    EXPECT_EQ(ok("timer_import_sound"), Json(nullptr));
    // The two bad files fail at different checks: the first by its extension, the second by its
    // content, although its name ends in .wav.
    answer({{"files", {(music / "song.mp4").string()}}});
    EXPECT_EQ(refused("timer_import_sound"), error("invalidInput", "Pick an MP3, WAV, OGG, FLAC or M4A file"));
    answer({{"files", {(music / "x.wav").string()}}});
    EXPECT_EQ(refused("timer_import_sound"), error("invalidInput", "Couldn't play that file. Try an MP3 or WAV"));
    // Without a set-up there is no sounds folder yet.
    fw::WindowOptions settings;
    // The first three dialogs open without a window and so have no parent; from here on a window
    // exists, and the fourth dialog names it.
    settings.label = "settings";
    ASSERT_TRUE(app().create_window(settings));
    answer({{"files", {(music / "tone.wav").string()}}});
    // The fixture starts the driver by itself and never manages a sounds folder. A good file
    // therefore passes both earlier checks and is refused only when it is to be stored.
    EXPECT_EQ(refused("timer_import_sound"), error("invalidInput", "Sounds aren't ready yet"));

    const Json dialogs = h_.control("GET", "/control/dialogs").json()["dialogs"];
    ASSERT_EQ(dialogs.size(), 4U);
    EXPECT_EQ(dialogs[0]["title"], "Choose a timer sound");
    EXPECT_EQ(dialogs[0]["filters"],
              Json::parse(R"([{"name":"Audio","extensions":["mp3","wav","ogg","flac","m4a","aac"]}])"));
    EXPECT_EQ(dialogs[0]["multiple"], false);
    EXPECT_EQ(dialogs[0]["directory"], false);
    EXPECT_EQ(dialogs[0]["parent"], nullptr);
    EXPECT_EQ(dialogs[3]["parent"], "settings");
    EXPECT_EQ(ok("timer_get_settings")["sound"], "bell");
    EXPECT_TRUE(take_events().empty());
  });
}

// --- the driver ------------------------------------------------------------------

TEST_F(TimerAppTest, APhaseEndRecordsPlaysAnnouncesAndShowsTheToast) {
  run([&] {
    const Json started = ok("timer_start", {{"durationMs", 60000}, {"taskId", "t"}});
    take_events();
    advance(59999);  // 119 turns
    EXPECT_TRUE(take_events().empty());
    EXPECT_TRUE(toasts().empty());
    advance(1);  // the turn at the end

    auto events = take_events();
    // Order counts: the changed snapshot comes first, then the finished event with both the phase
    // that ended and the current one. Nothing starts by itself under the default settings, so
    // those two are the same here.
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[0].first, "changed");
    EXPECT_EQ(events[1].first, "finished");
    const Json finished = events[0].second;
    EXPECT_EQ(finished["status"], "finished");
    EXPECT_EQ(finished["finishedAtMs"], kStart + 60000);
    EXPECT_EQ(finished["rounds"], 1);
    EXPECT_EQ(events[1].second.dump(), Json({{"finished", finished}, {"current", finished}}).dump());
    EXPECT_EQ(sql("SELECT outcome, started_at, ended_at, task_id FROM timer_sessions"),
              "completed|" + std::to_string(kStart) + "|" + std::to_string(kStart + 60000) + "|t\n");
    // The bell's second strike starts at sample 9922 and lasts 30870, so the buffer is 40792
    // frames long. A sound's length thus tells which chime was played.
    EXPECT_EQ(sounds_after(0), std::vector<int64_t>{40792});  // the bell
    EXPECT_EQ(last_toast(), Json::parse(R"({"title":"Focus session done","body":"Time for a break.",)"
                                        R"("actions":[{"id":"next","label":"Start break"},)"
                                        R"({"id":"extend","label":"+5 min"}]})"));
    EXPECT_EQ(toasts().back()["id"], kTimerToastId);
    EXPECT_EQ(toasts().back()["silent"], true);  // the chime is the only sound

    advance(5000);  // nothing more
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(toasts().size(), 1U);
    EXPECT_EQ(sounds_after(0).size(), 1U);
  });
}

TEST_F(TimerAppTest, TheToastSaysWhatEndedAndWhatComesNext) {
  run([&] {
    // Moves time to the end of the phase and answers the toast shown last. If the end were missed,
    // the toast of the phase before would come back and the comparison would fail.
    auto end_phase = [&](int64_t ms) {
      advance(ms);
      return last_toast();
    };
    auto toast = [](const char* title, const char* body, Json actions) {
      return Json{{"title", title}, {"body", body}, {"actions", std::move(actions)}};
    };
    const Json break_buttons = Json::parse(R"([{"id":"next","label":"Start break"},{"id":"extend","label":"+5 min"}])");
    const Json focus_buttons = Json::parse(R"([{"id":"next","label":"Start focus"},{"id":"extend","label":"+5 min"}])");

    ok("timer_start", {{"durationMs", 60000}});
    EXPECT_EQ(end_phase(60000), toast("Focus session done", "Time for a break.", break_buttons));
    ok("timer_next");  // a short break
    EXPECT_EQ(end_phase(300000), toast("Break's over", "Time for focus.", focus_buttons));

    // With two rounds per long break, the focus finished above was round one and the next finishes
    // round two, so a long break of 900000 ms follows. The focus after it begins the count anew
    // and leads to a short one. As phases now start by themselves, their toasts carry no buttons
    // and say what has started.
    ok("timer_set_settings",
       {{"settings", {{"autoStartBreaks", true}, {"autoStartFocus", true}, {"roundsPerLongBreak", 2}, {"sound", "soft"}}}});
    ok("timer_next");  // focus of the cycle's length
    EXPECT_EQ(end_phase(60000), toast("Focus session done", "Started a long break.", Json::array()));
    EXPECT_EQ(end_phase(900000), toast("Break's over", "Started focus.", Json::array()));
    EXPECT_EQ(end_phase(60000), toast("Focus session done", "Started a short break.", Json::array()));
    take_events();
    const int64_t seen = sounds_seen();
    // A single timer stands outside the cycle: nothing follows it although both automatic starts
    // are on, and its toast offers the extension alone.
    ok("timer_start_single", {{"durationMs", 1000}});
    EXPECT_EQ(end_phase(1000), toast("Timer done", "Nice work.", Json::parse(R"([{"id":"extend","label":"+5 min"}])")));
    EXPECT_EQ(sounds_after(seen), std::vector<int64_t>{26901});  // the soft chime

    auto events = take_events();
    // One changed event from the start, then changed and finished from the end, so index 2 is the
    // finished one.
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(events[2].second["finished"], events[2].second["current"]);
    EXPECT_EQ(toasts().size(), 6U);
  });
}

TEST_F(TimerAppTest, WithNotificationsOffThePhaseEndsWithoutAToast) {
  run([&] {
    ok("timer_set_settings", {{"settings", {{"notify", false}, {"sound", "digital"}, {"volume", 50}}}});
    ok("timer_start", {{"durationMs", 1000}});
    take_events();
    advance(1000);
    // Turning notifications off silences the toast alone: both events still go out and the chime
    // still plays. The digital chime has 7938 + 1984 = 9922 frames, and the volume does not alter
    // that number.
    EXPECT_EQ(take_events().size(), 2U);
    EXPECT_EQ(toasts(), Json::array());
    EXPECT_EQ(sounds_after(0), std::vector<int64_t>{9922});
  });
}

TEST_F(TimerAppTest, APhaseThatEndedWhileClosedEndsAtTheFirstTurn) {
  // Stores a phase that should have ended an hour before the app's clock starts. The driver is
  // already started, but its first turn waits for the clock, which has not moved yet.
  core_->store->with([&](core::store::Connection& c) {
    core::db::testing::exec(c,
                            "INSERT INTO timer_state (id, status, duration_ms, remaining_ms, ends_at_ms, updated_at, "
                            "phase, rounds, focus_ms) VALUES (1, 'running', 60000, 60000, " +
                                std::to_string(kStart - 3600000) + ", 1, 'focus', 0, 60000)");
  });
  run([&] {
    advance(499);
    EXPECT_EQ(sql("SELECT COUNT(*) FROM timer_sessions"), "0\n");
    advance(1);  // the first turn, 500 ms after the start
    // The session and the state take the stored end time, not the time of the turn that noticed
    // it, so an hour with the app closed does not count as focus.
    EXPECT_EQ(sql("SELECT ended_at FROM timer_sessions"), std::to_string(kStart - 3600000) + "\n");
    EXPECT_EQ(sql("SELECT status, finished_at_ms FROM timer_state"),
              "finished|" + std::to_string(kStart - 3600000) + "\n");
    EXPECT_EQ(last_toast()["title"], "Focus session done");
  });
}

TEST_F(TimerAppTest, TheToastsButtonsDriveTheTimerAndItsBodyOnlyBringsThePanel) {
  run([&] {
    ok("timer_start", {{"durationMs", 60000}});
    advance(60000);
    take_events();

    // Goes the way of a real click on the toast. The finished phase runs again for five minutes
    // counted from now, and its round is taken back from 1 to 0, so that its later end does not
    // count it twice.
    ASSERT_EQ(h_.control("POST", "/control/notifications/timer/click", {{"action", "extend"}}).status, 200);
    auto events = take_events();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].first, "changed");
    EXPECT_EQ(events[0].second["status"], "running");
    EXPECT_EQ(events[0].second["endsAtMs"], time_->now_ms() + 300000);
    EXPECT_EQ(events[0].second["rounds"], 0);
    EXPECT_EQ(ok("timer_history", {{"sinceMs", 0}}), Json::array());  // the completed session is taken back

    advance(300000);
    take_events();
    ASSERT_EQ(h_.control("POST", "/control/notifications/timer/click", {{"action", "next"}}).status, 200);
    events = take_events();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].second["phase"], "shortBreak");
    EXPECT_EQ(events[0].second["status"], "running");

    // A click on the body leaves the timer alone.
    advance(300000);
    take_events();
    const Json before = ok("timer_get");
    // A click without an action stands for the toast's body; the state before and after must be
    // equal and no event may go out.
    ASSERT_EQ(h_.control("POST", "/control/notifications/timer/click").status, 200);
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(ok("timer_get"), before);

    // A button the timer refuses by now does nothing.
    ok("timer_start_single", {{"durationMs", 1000}});
    advance(1000);
    ok("timer_reset");
    take_events();
    ASSERT_EQ(h_.control("POST", "/control/notifications/timer/click", {{"action", "extend"}}).status, 200);
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(ok("timer_get")["status"], "idle");
  });
}

TEST_F(TimerAppTest, TheTickClicksOnceForEachWholeSecondLeft) {
  run([&] {
    ok("timer_set_settings", {{"settings", {{"tick", true}, {"volume", 100}}}});
    ok("timer_start_single", {{"durationMs", 60000}});
    const int64_t seen = sounds_seen();
    // Whole seconds are rounded down: after 500 ms 59.5 s are left, noted as 59; after 1000 ms it
    // is still 59; after 1500 ms 58.5 s give 58, the first change and the first click.
    advance(500);  // the first ticking turn only takes note: 59 s left
    advance(500);  // still 59
    EXPECT_EQ(sounds_after(seen), std::vector<int64_t>{});
    advance(500);  // 58
    EXPECT_EQ(sounds_after(seen), std::vector<int64_t>{264});
    advance(10000);
    // At 11500 ms elapsed 48.5 s are left, so the clicks are those for 58 down to 48, eleven in
    // all.
    EXPECT_EQ(sounds_after(seen), std::vector<int64_t>(11, 264));
    ok("timer_pause");
    advance(5000);
    EXPECT_EQ(sounds_after(seen).size(), 11U);
  });
}

TEST_F(TimerAppTest, TheTickFollowsTheWallClockAndNeverSoundsInABreak) {
  run([&] {
    ok("timer_set_settings", {{"settings", {{"tick", true}}}});
    ok("timer_start", {{"durationMs", 60000}});
    const int64_t seen = sounds_seen();
    advance(500);
    // The system's clock jumps 20 s ahead: the next turn, 500 ms after the
    // one before, clicks once for the change (39 s left), and the phase ends
    // on its stored end time, 39.5 s later.
    time_->set_wall(time_->now_ms() + 20000);
    advance(1);
    EXPECT_EQ(sounds_after(seen).size(), 1U);
    // The wall clock stood at 20500 ms after the jump; 1 + 39499 ms more bring it to 60000,
    // exactly the stored end.
    advance(39499);
    EXPECT_EQ(sounds_after(seen).size(), 41U);  // a click for each of 39 to 0 s left, then the bell
    EXPECT_EQ(sounds_after(seen).back(), 40792);
    ok("timer_next");  // a short break
    // Marked after the break has started, so the clicks and the bell of the focus phase are left
    // out. The setting is still on, and ten seconds of a break must add nothing.
    const int64_t before_break = sounds_seen();
    advance(10000);
    EXPECT_EQ(sounds_after(before_break), std::vector<int64_t>{});
  });
}

TEST_F(TimerAppTest, AnIdleTimerLeavesTheDriverAsleepUntilACommandWakesIt) {
  run([&] {
    advance(500);  // the first turn
    // Counts the waits on the test clock. The first turn found an idle timer and must not have
    // asked for another, and an hour later that is still so.
    const std::size_t armed = time_->armed();
    advance(3600000);
    EXPECT_EQ(time_->armed(), armed);
    EXPECT_EQ(armed, 0U) << "no turn waits while the timer is idle";

    // A start wakes it: the end is acted on at the end time, not before.
    ok("timer_start", {{"durationMs", 90000}});
    take_events();
    // Moves no time, but lets the driver handle its wake-up, so the wait for the next turn is in
    // place before it is counted.
    advance(0);
    EXPECT_EQ(time_->armed(), 1U);  // the turn 500 ms on
    advance(89999);
    EXPECT_TRUE(take_events().empty());
    advance(1);
    EXPECT_EQ(take_events().size(), 2U);
    EXPECT_EQ(time_->armed(), 0U);

    // Paused: asleep; resumed: the end moves with it.
    ok("timer_start", {{"durationMs", 60000}});
    // Ten of the sixty seconds have run at the pause, so 50000 ms remain however long it lasts.
    // The end must come 49999 + 1 ms after the resume, not at the time first stored.
    advance(10000);
    ok("timer_pause");
    advance(0);
    EXPECT_EQ(time_->armed(), 0U);
    advance(3600000);
    ok("timer_resume");
    take_events();
    advance(49999);
    EXPECT_TRUE(take_events().empty());
    advance(1);
    EXPECT_EQ(take_events().size(), 2U);

    // A toast's "+5 min" on the finished phase wakes it too.
    ASSERT_EQ(h_.control("POST", "/control/notifications/timer/click", {{"action", "extend"}}).status, 200);
    take_events();
    advance(299999);
    EXPECT_TRUE(take_events().empty());
    advance(1);
    EXPECT_EQ(take_events().size(), 2U);
  });
}

TEST_F(TimerAppTest, AStartFromAnotherServiceWakesTheSleepingDriver) {
  run([&] {
    advance(3600000);
    // Goes straight to the core's timer and past the commands, so the wake-up has to come from the
    // timer itself. No changed event is seen for such a start, only the pair at the end.
    ASSERT_TRUE(core_->timer.start_single_timer(5000, std::nullopt));  // as the plug-in and agent services do
    advance(4999);
    EXPECT_TRUE(take_events().empty());
    advance(1);
    const auto events = take_events();
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(events[1].second["finished"]["finishedAtMs"], time_->now_ms());
  });
}

// A phase that ended and cannot be recorded (as on a full disk) fails the
// turn every 500 ms for ten minutes: a line a minute (with the count), so
// the log keeps the lines of the start; the turn that works again says so.
TEST_F(TimerAppTest, TenMinutesOfAFailingTurnKeepTheStartUpLinesInTheLog) {
  fw::testing::LogCapture log(40'000);  // the app's log: started anew when full
  log::info("tobri_desktop_lib", "opening database at {}", (home() / "data").string());
  core_->store->with([&](core::store::Connection& c) {
    core::db::testing::exec(c,
                            "INSERT INTO timer_state (id, status, duration_ms, remaining_ms, ends_at_ms, updated_at, "
                            "phase, rounds, focus_ms) VALUES (1, 'running', 60000, 60000, " +
                                std::to_string(kStart - 1000) + ", 1, 'focus', 0, 60000);"
                                "CREATE TRIGGER full_disk BEFORE INSERT ON timer_sessions "
                                "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END");
  });
  run([&] {
    // 1200 turns of 500 ms make ten minutes. The first failure is logged at once, then one in
    // every 120: turns 1, 121 and so on up to 1081, which gives ten lines, nine of them with a
    // count of 120.
    for (int turn = 0; turn < 1200; ++turn) advance(500);
    EXPECT_EQ(log.count("[ERROR] timer tick failed: "), 10u) << log.text();
    EXPECT_EQ(log.count("(60 failures since the last such line)"), 0u);
    EXPECT_EQ(log.count("(120 failures since the last such line)"), 9u) << log.text();
    EXPECT_EQ(log.count("opening database at "), 1u) << "the start-up lines stay";

    // With the trigger gone, the next turn retries the same phase and succeeds. The closing line
    // counts the whole run of 1200 failures, not those since the last line, and the session is
    // stored once.
    core_->store->with([&](core::store::Connection& c) { core::db::testing::exec(c, "DROP TRIGGER full_disk"); });
    advance(500);
    EXPECT_EQ(log.count("[INFO] timer tick works again after 1200 failures"), 1u) << log.text();
    EXPECT_EQ(sql("SELECT status FROM timer_state"), "finished\n");
    EXPECT_EQ(sql("SELECT COUNT(*) FROM timer_sessions"), "1\n");
  });
}

// A stored state whose status an outside edit left NULL (its table declared
// again without STRICT and NOT NULL first): the timer works on from idle,
// the driver says so once and no turn fails; a start stores over it.
TEST_F(TimerAppTest, AStoredStateThatDoesNotReadIsToldOnceAndTheTimerWorksFromIdle) {
  fw::testing::LogCapture log;
  // The table is loosened through the database's file path, so the path is asked from the open
  // connection. This must come before the insert, whose NULL status the strict table would reject.
  const std::string path = core_->store->with(
      [](core::store::Connection& c) { return std::string(sqlite3_db_filename(c.handle(), "main")); });
  core::db::testing::loosen_table(path, "timer_state");
  core_->store->with([&](core::store::Connection& c) {
    core::db::testing::exec(c,
                            "INSERT INTO timer_state (id, status, duration_ms, remaining_ms, ends_at_ms, updated_at, "
                            "phase, rounds, focus_ms) VALUES (1, NULL, 60000, 60000, " +
                                std::to_string(kStart + 60000) + ", 1, 'focus', 0, 60000)");
  });
  run([&] {
    for (int turn = 0; turn < 20; ++turn) advance(500);
    EXPECT_EQ(ok("timer_get")["status"], "idle");
    // A second stretch of ten seconds, with a read of the timer in between, shows that the message
    // is not repeated when the same bad row is met again.
    for (int turn = 0; turn < 20; ++turn) advance(500);
    EXPECT_EQ(log.count("the timer's stored state does not read; left out: "), 1u) << log.text();
    EXPECT_EQ(log.count("timer tick failed"), 0u) << log.text();
    // The start replaces the unreadable row, and from then on the timer ends in the ordinary way,
    // five seconds later.
    EXPECT_EQ(ok("timer_start", {{"durationMs", 5000}})["status"], "running");
    EXPECT_EQ(sql("SELECT status FROM timer_state"), "running\n");
    advance(5000);
    EXPECT_EQ(sql("SELECT status FROM timer_state"), "finished\n");
  });
}

// A running phase whose stored end an outside edit put at the far past, and
// a turn that keeps failing (as on a full disk): the tick counts no seconds
// left (the end minus now holds at the bottom of 64 bits instead of
// wrapping to a far future) and never clicks; an ordinary past end beside.
class TimerAppEndTest : public TimerAppTest, public ::testing::WithParamInterface<int64_t> {};

TEST_P(TimerAppEndTest, AFailingTurnNeverClicksForAStoredEndInThePast) {
  fw::testing::LogCapture log;
  core_->store->with([&](core::store::Connection& c) {
    core::db::testing::exec(c,
                            "INSERT INTO timer_state (id, status, duration_ms, remaining_ms, ends_at_ms, updated_at, "
                            "phase, rounds, focus_ms) VALUES (1, 'running', 60000, 60000, " +
                                std::to_string(GetParam()) + ", 1, 'focus', 0, 60000);"
                                "CREATE TRIGGER full_disk BEFORE INSERT ON timer_sessions "
                                "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END");
  });
  run([&] {
    // The settings can still be stored, since the trigger blocks only inserts into the sessions
    // table. Tick on and full volume make sure that silence comes from the count of seconds, not
    // from a setting.
    ok("timer_set_settings", {{"settings", {{"tick", true}, {"volume", 100}}}});
    const int64_t seen = sounds_seen();
    for (int turn = 0; turn < 20; ++turn) advance(500);
    EXPECT_EQ(sounds_after(seen), std::vector<int64_t>{});
    // Twenty turns take ten seconds, less than the minute between two error lines, so just the
    // first failure is logged.
    EXPECT_EQ(log.count("[ERROR] timer tick failed: "), 1u) << log.text();
    // The failed turn leaves the state running with its stored end untouched, so each later turn
    // meets the same value again.
    EXPECT_EQ(sql("SELECT status, ends_at_ms FROM timer_state"), "running|" + std::to_string(GetParam()) + "\n");
  });
}

INSTANTIATE_TEST_SUITE_P(StoredEnds, TimerAppEndTest,
                         ::testing::Values(std::numeric_limits<int64_t>::min(),
                                           std::numeric_limits<int64_t>::min() + 1, kStart - 1000),
                         [](const ::testing::TestParamInfo<int64_t>& info) {
                           // Names follow the position in the list above, so reordering the values
                           // means reordering these too. The numbers themselves would not do, as
                           // test names may not contain a minus sign.
                           return std::string(info.index == 0 ? "Min" : info.index == 1 ? "MinPlusOne" : "SecondAgo");
                         });

}  // namespace
}  // namespace tobri::desktop
