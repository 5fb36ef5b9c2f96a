// Start-up and quitting of the built app as a real process: the data it
// creates, the refusal of data from a newer version, the quit sequence
// through signals and through the page's `shell_quit` (which waits for the
// other pages that save at the quit), a quit that ends
// whatever server a command still waits for, and a start that meets a
// quitting app.
#include <signal.h>
#include <sys/stat.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "desktop/testing/page_calls.h"
#include "desktop/testing/process.h"
#include "net/testing/silent_server.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using namespace std::chrono_literals;

size_t count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Runs one query on a database file and answers the first column of every row.
std::vector<std::string> query(const fs::path& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(stmt, 0);
        rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return rows;
}

TEST(Startup, AFreshDataFolderGetsTheDatabaseAtVersion24WithTheDefaultBoard) {
  RunningApp run;
  run.process().signal(SIGTERM);
  ASSERT_EQ(run.process().wait(), 0) << run.process().output();
  const fs::path db = run.folders().data_dir() / "tobri.db";
  EXPECT_EQ(query(db, "PRAGMA user_version"), std::vector<std::string>{"24"});
  EXPECT_EQ(query(db, "SELECT kind || ' ' || page || ' ' || col || ',' || row || ' ' || w || 'x' || h "
                      "FROM widgets WHERE deleted = 0 ORDER BY col, row"),
            (std::vector<std::string>{"tasks 0 0,0 6x6", "timer 0 6,0 6x3", "notes 0 6,3 6x3"}));
  // The agent key was made once, private to the user.
  const fs::path key = run.folders().data_dir() / "agent-key";
  ASSERT_TRUE(fs::exists(key));
  EXPECT_EQ(fs::file_size(key), 32u);
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(run.process().output().find(read_file(key)), std::string::npos);
}

TEST(Startup, AnAgentKeyOfTheWrongLengthIsReplaced) {
  UserFolders folders;
  fs::create_directories(folders.data_dir());
  for (size_t size : {31u, 33u}) {
    {
      std::ofstream(folders.data_dir() / "agent-key", std::ios::binary) << std::string(size, 'k');
    }
    AppProcess app(folders);
    ASSERT_TRUE(wait_for_bridge(folders, app)) << app.output();
    app.signal(SIGTERM);
    ASSERT_EQ(app.wait(), 0);
    EXPECT_EQ(fs::file_size(folders.data_dir() / "agent-key"), 32u);
    EXPECT_NE(read_file(folders.data_dir() / "agent-key"), std::string(32, 'k'));
  }
}

TEST(Startup, DataFromANewerVersionIsRefusedWithTheDialogAndExitCode1) {
  UserFolders folders;
  fs::create_directories(folders.data_dir());
  const fs::path db = folders.data_dir() / "tobri.db";
  {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    sqlite3_exec(handle, "CREATE TABLE keep (x); PRAGMA user_version = 25;", nullptr, nullptr, nullptr);
    sqlite3_close(handle);
  }
  AppProcess app(folders);
  ASSERT_EQ(app.wait(), 1) << app.output() << app.errors();
  const std::string too_new =
      "this data was saved by a newer version of Tobri (schema 25, this version supports 24)";
  EXPECT_NE(app.output().find("[tobri_desktop_lib][ERROR] could not open data: " + too_new + "\n"),
            std::string::npos)
      << app.output();
  EXPECT_NE(app.errors().find("Tobri Galdrum couldn't start"), std::string::npos) << app.errors();
  EXPECT_NE(app.errors().find("Tobri Galdrum couldn't open its data.\n\n" + too_new +
                              "\n\nYour data was not changed. It is in:\n" + folders.data_dir().string()),
            std::string::npos)
      << app.errors();
  EXPECT_EQ(query(db, "PRAGMA user_version"), std::vector<std::string>{"25"});
  // Nothing is left that announces a running app.
  EXPECT_FALSE(fs::exists(folders.runtime_dir() / "headless.json"));
}

// "Your data was not changed": a refused database keeps its mode as well as
// its bytes, here a mode an earlier version never gave it. A database in
// rollback-journal mode is refused before the switch to WAL would rewrite its
// header.
TEST(Startup, ARefusedDatabaseKeepsItsModeAndItsBytes) {
  struct Case {
    int version;
    mode_t mode;
    std::string error;
  };
  const Case cases[] = {
      {30, 0444, "this data was saved by a newer version of Tobri (schema 30, this version supports 24)"},
      {-1, 0640, "migration error: the database has the negative schema version -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    UserFolders folders;
    fs::create_directories(folders.data_dir());
    const fs::path db = folders.data_dir() / "tobri.db";
    {
      sqlite3* handle = nullptr;
      ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
      const std::string sql =
          "CREATE TABLE keep (x); INSERT INTO keep VALUES ('mine'); PRAGMA user_version = " + std::to_string(c.version) + ";";
      ASSERT_EQ(sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(handle);
    }
    ASSERT_EQ(::chmod(db.c_str(), c.mode), 0);
    const std::string bytes = read_file(db);
    AppProcess app(folders);
    ASSERT_EQ(app.wait(), 1) << app.output() << app.errors();
    EXPECT_NE(app.output().find("could not open data: " + c.error + "\n"), std::string::npos) << app.output();
    EXPECT_NE(app.errors().find("Tobri Galdrum couldn't open its data.\n\n" + c.error + "\n\nYour data was not changed."),
              std::string::npos)
        << app.errors();
    EXPECT_EQ(fs::status(db).permissions() & fs::perms::all, static_cast<fs::perms>(c.mode));
    EXPECT_EQ(read_file(db), bytes);
    for (const char* other : {"tobri.db-wal", "tobri.db-shm", "tobri.db-journal"}) {
      EXPECT_FALSE(fs::exists(folders.data_dir() / other)) << other;
    }
  }
}

TEST(Startup, NoDataFolderToResolveIsADataFailureWithExitCode1) {
  UserFolders folders;
  // A variable that is empty counts as not set.
  AppProcess app(folders, {}, {{"HOME", ""}, {"XDG_DATA_HOME", ""}});
  ASSERT_EQ(app.wait(), 1) << app.output() << app.errors();
  const std::string error = "cannot find the home folder: neither XDG_DATA_HOME nor HOME is set to an absolute path";
  EXPECT_NE(app.output().find("[tobri_desktop_lib][ERROR] could not open data: " + error + "\n"), std::string::npos)
      << app.output();
  EXPECT_NE(app.errors().find("Tobri Galdrum couldn't open its data.\n\n" + error +
                              "\n\nYour data was not changed. It is in:\n(unknown)"),
            std::string::npos)
      << app.errors();
}

TEST(Quit, ASignalWithNoPageAnsweringEndsThroughTheWatchdogWithTheDataFlushed) {
  RunningApp run;
  // A page that listens to the quit request but never confirms.
  const std::string secret = run.open_window("main");
  run.call(secret, "plugin:event|listen",
           {{"event", "shell://quit-requested"}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
  run.process().signal(SIGINT);
  run.process().signal(SIGINT);  // a second request does nothing
  ASSERT_EQ(run.process().wait(), 0) << run.process().output();

  const std::string out = run.process().output();
  EXPECT_EQ(count(out, "[tobri_desktop_lib::shutdown][INFO] shutting down (Other)\n"), 1u) << out;
  EXPECT_EQ(count(out, "[tobri_desktop_lib::shutdown][WARN] UI did not confirm quit in time; exiting\n"), 1u) << out;
  EXPECT_EQ(count(out, "[tobri_desktop_lib::shutdown][INFO] data flushed\n"), 1u) << out;
  const fs::path wal = run.folders().data_dir() / "tobri.db-wal";
  EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0);
}

// On the test clock the watchdog's wait is measured from the request: a
// signal's quit that no page confirms ends when the clock has moved 1.5 s
// since, not a millisecond before; the user's quit from the tray after 2.5 s.
// An advance before the request does not count.
TEST(Quit, OnTheTestClockTheWatchdogEndsTheQuitWhenItsWaitHasPassedSinceTheRequest) {
  struct Case {
    const char* how;
    std::chrono::milliseconds wait;
  };
  for (const Case& c : {Case{"SIGTERM", 1500ms}, Case{"the tray's Quit", 2500ms}}) {
    SCOPED_TRACE(c.how);
    RunningApp run(kTestClockEnv);
    const std::string secret = run.open_window("main");
    run.call(secret, "plugin:event|listen",
             {{"event", "shell://quit-requested"}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
    run.advance_clock(5000ms);
    if (c.wait == 1500ms) {
      run.process().signal(SIGTERM);
    } else {
      ASSERT_EQ(run.control("POST", "/control/tray/tobri-tray/click", {{"item", "quit"}}).status, 200);
    }
    ASSERT_TRUE(run.process().wait_for_output(
        [](const std::string& out) { return out.find("shutting down (") != std::string::npos; }))
        << run.process().output();
    run.advance_clock(c.wait - 1ms);
    EXPECT_FALSE(run.process().wait(0ms)) << run.process().output();
    EXPECT_EQ(count(run.process().output(), "UI did not confirm"), 0u) << run.process().output();
    EXPECT_TRUE(pass_quit_watchdog(run.process(), run.bridge(), 1ms));
    ASSERT_EQ(run.process().wait(), 0) << run.process().output();
    const std::string out = run.process().output();
    EXPECT_EQ(count(out, "[tobri_desktop_lib::shutdown][WARN] UI did not confirm quit in time; exiting\n"), 1u) << out;
    EXPECT_EQ(count(out, "[tobri_desktop_lib::shutdown][INFO] data flushed\n"), 1u) << out;
  }
}

// On the test clock, which never moves here, the watchdog cannot end the
// quit first however slowly the page answers.
TEST(Quit, ThePageConfirmsWithShellQuitAndTheAppExitsAtOnce) {
  RunningApp run(kTestClockEnv);
  const std::string secret = run.open_window("main");
  run.call(secret, "plugin:event|listen",
           {{"event", "shell://quit-requested"}, {"target", {{"kind", "Any"}}}, {"handler", 1}});
  run.process().signal(SIGTERM);
  // The page hears the request (no goodbye for a signal) and confirms.
  auto polled = run.poll(secret, 0);
  const nlohmann::json events = polled.json()["events"];
  ASSERT_FALSE(events.empty()) << polled.body;
  EXPECT_EQ(events[0]["event"], "shell://quit-requested");
  EXPECT_EQ(events[0]["payload"], (nlohmann::json{{"goodbye", false}}));
  run.call(secret, "shell_quit");
  ASSERT_EQ(run.process().wait(), 0);
  const std::string out = run.process().output();
  EXPECT_EQ(count(out, "data flushed"), 1u) << out;
  EXPECT_EQ(count(out, "UI did not confirm"), 0u) << out;
}

// Other pages than the panel's that listen for the quit (the settings, a
// pinned widget's) save what they hold when they hear it. The panel's
// confirmation ends the app only once each of them has said it saved, or
// its window has gone; a page that does not listen is not waited for.
TEST(Quit, ThePanelsConfirmationEndsTheAppOnceEveryOtherListeningPageHasSaved) {
  RunningApp run(kTestClockEnv);
  const std::string main = run.open_window("main");
  const std::string settings = run.open_window("settings", "settings.html");
  const std::string overlay = run.open_window("alarm-overlay", "alarm-overlay.html");
  (void)run.open_window("break-overlay", "break-overlay.html");  // does not listen
  for (const auto& secret : {main, settings, overlay}) {
    ASSERT_EQ(run.call(secret, "plugin:event|listen",
                       {{"event", "shell://quit-requested"}, {"target", {{"kind", "Any"}}}, {"handler", 1}})
                  .json()["ok"],
              true);
  }
  std::string tasks;
  const nlohmann::json listed = run.call(settings, "widgets_list").json();
  for (const auto& w : listed["value"]) {
    if (w["kind"] == "tasks") tasks = w["id"];
  }
  ASSERT_FALSE(tasks.empty()) << listed.dump();

  run.process().signal(SIGTERM);
  for (const auto& secret : {main, settings}) {
    const nlohmann::json events = run.poll(secret, 0).json()["events"];
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0]["event"], "shell://quit-requested");
  }
  // The panel confirms first; the settings page still saves, then says so.
  EXPECT_EQ(run.call(main, "shell_quit").json(), (nlohmann::json{{"ok", true}, {"value", nullptr}}));
  const auto saved = run.call(settings, "tasks_create",
                              {{"widgetId", tasks}, {"title", "typed just before the quit"}, {"day", "2026-03-04"}});
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(saved.json()["ok"], true) << saved.body;
  // The overlay's window goes without its page saying anything.
  EXPECT_EQ(run.control("POST", "/control/windows/alarm-overlay/destroy").status, 200);
  EXPECT_EQ(run.call(settings, "shell_quit_saved").json()["ok"], true);
  ASSERT_EQ(run.process().wait(), 0);

  const std::string out = run.process().output();
  EXPECT_EQ(count(out, "data flushed"), 1u) << out;
  EXPECT_EQ(count(out, "UI did not confirm"), 0u) << out;
  EXPECT_EQ(query(run.folders().data_dir() / "tobri.db",
                  "SELECT title FROM tasks WHERE title = 'typed just before the quit' AND deleted = 0"),
            std::vector<std::string>{"typed just before the quit"});
}

// The longest a quit by signal may take once the page does not answer: the
// watchdog's 1.5 s, the commands' 1 s to settle, and room for a busy
// machine. A request to a server that never answers waits 30 s (the
// marketplace) or 120 s (the release host) by itself.
constexpr auto kQuitBound = std::chrono::seconds(10);

// A command that waits on a server, and the variable that points it there.
struct Waiting {
  const char* cmd;
  nlohmann::json args;
  const char* server_env;
};

TEST(Quit, ASignalEndsTheAppWithinItsBoundWhileACommandWaitsOnAServerThatNeverAnswers) {
  const nlohmann::json no_grants = {{"permissions", nlohmann::json::array()}, {"domains", nlohmann::json::array()}};
  const Waiting table[] = {
      {"plugins_market_catalog", {{"query", "clock"}}, "TOBRI_MARKET_URL"},
      {"plugins_market_details", {{"pluginId", "acme.clock"}}, "TOBRI_MARKET_URL"},
      {"plugins_install_market", {{"pluginId", "acme.clock"}, {"confirmed", no_grants}}, "TOBRI_MARKET_URL"},
      {"music_install", nlohmann::json::object(), "TOBRI_GITHUB_API_URL"},
  };
  for (const Waiting& row : table) {
    SCOPED_TRACE(row.cmd);
    net::testing::SilentServer silent;
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.port());
    RunningApp run({{"TOBRI_TEST_CLOCK", "1"}, {row.server_env, url}});
    const PageCalls settings(run, "settings");
    const std::size_t before = silent.accepted();
    HttpAnswer answer;
    std::thread caller([&] { answer = run.call(settings.secret(), row.cmd, row.args); });
    if (!silent.wait_accepted(before + 1, std::chrono::seconds(30))) {
      run.process().signal(SIGKILL);
      caller.join();
      ADD_FAILURE() << "the command did not reach the server: " << answer.body << run.process().output();
      continue;
    }

    run.process().signal(SIGINT);
    // No page confirms: the watchdog ends the wait.
    EXPECT_TRUE(pass_quit_watchdog(run.process(), run.bridge())) << run.process().output();
    const std::optional<int> exited = run.process().wait(kQuitBound);
    if (!exited) run.process().signal(SIGKILL);
    caller.join();
    EXPECT_EQ(exited, 0) << run.process().output();
    EXPECT_EQ(count(run.process().output(), "[tobri_desktop_lib::shutdown][INFO] data flushed\n"), 1u)
        << run.process().output();
  }
}

TEST(Quit, AStartThatMeetsAQuittingAppRunsOnceThatAppHasEnded) {
  UserFolders folders;
  AppProcess first(folders, {}, kTestClockEnv);
  const auto bridge = wait_for_bridge(folders, first);
  ASSERT_TRUE(bridge) << first.output();
  ASSERT_TRUE(wait_for_set_up(*bridge, first)) << first.output();

  // No page confirms: the first app quits through its watchdog, and the
  // next start comes while it does.
  first.signal(SIGINT);
  ASSERT_TRUE(first.wait_for_output(
      [](const std::string& out) { return out.find("shutting down (Other)") != std::string::npos; }))
      << first.output();
  AppProcess next(folders, {}, kTestClockEnv);
  ASSERT_TRUE(pass_quit_watchdog(first, *bridge));
  ASSERT_EQ(first.wait(kQuitBound), 0) << first.output();

  // The next start runs in its place, on the data, and answers its page.
  const auto next_bridge = wait_for_bridge(folders, next);
  ASSERT_TRUE(next_bridge) << next.output() << next.errors();
  ASSERT_TRUE(wait_for_set_up(*next_bridge, next)) << next.output() << next.errors();
  EXPECT_EQ(count(next.output(), "opening database at"), 1u) << next.output();
  EXPECT_EQ(control_call(*next_bridge, "GET", "/control/state").status, 200);
  next.signal(SIGTERM);
  EXPECT_TRUE(pass_quit_watchdog(next, *next_bridge)) << next.output();
  EXPECT_EQ(next.wait(), 0) << next.output();
}

}  // namespace
}  // namespace tobri::desktop
