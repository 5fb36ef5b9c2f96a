// Start-up and quitting of the built app as a real process: the data it
// creates, the refusal of data from a newer version, and the quit sequence
// through signals and through the page's `shell_quit`.
#include <signal.h>
#include <sys/stat.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using namespace testing;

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
// its bytes, here a mode an earlier version never gave it.
TEST(Startup, ARefusedNewerDatabaseKeepsItsModeAndItsBytes) {
  UserFolders folders;
  fs::create_directories(folders.data_dir());
  const fs::path db = folders.data_dir() / "tobri.db";
  {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    sqlite3_exec(handle, "CREATE TABLE keep (x); INSERT INTO keep VALUES ('mine'); PRAGMA user_version = 30;", nullptr,
                 nullptr, nullptr);
    sqlite3_close(handle);
  }
  ASSERT_EQ(::chmod(db.c_str(), 0444), 0);
  const std::string bytes = read_file(db);
  AppProcess app(folders);
  ASSERT_EQ(app.wait(), 1) << app.output() << app.errors();
  EXPECT_NE(app.output().find("(schema 30, this version supports 24)"), std::string::npos) << app.output();
  EXPECT_EQ(fs::status(db).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(read_file(db), bytes);
  for (const char* other : {"tobri.db-wal", "tobri.db-shm", "tobri.db-journal"}) {
    EXPECT_FALSE(fs::exists(folders.data_dir() / other)) << other;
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

TEST(Quit, ThePageConfirmsWithShellQuitAndTheAppExitsAtOnce) {
  RunningApp run;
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

}  // namespace
}  // namespace tobri::desktop
