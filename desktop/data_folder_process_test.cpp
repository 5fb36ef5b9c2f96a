// The data folder of the built app as a real process: the user's notes and
// tasks are the user's alone, on a new install and on one whose folder and
// files were left readable by others before.
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/testing/page_calls.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using nlohmann::json;

// The mode bits of what is at `path` itself (a link's own, not its target's).
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Another program on the database while the app runs: the sqlite3 shell
// runs `sql` on the file and answers what it printed.
std::string sqlite_shell(const fs::path& db, const std::string& sql) {
  const std::string command = "sqlite3 -batch '" + db.string() + "' \"" + sql + "\" 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "(sqlite3 did not start)";
  std::string out;
  char buffer[256];
  while (const size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return status == 0 ? out : out + "(sqlite3 failed)";
}

TEST(DataFolder, AnotherProgramOnTheDatabaseLosesNoAnsweredWrite) {
  RunningApp run;
  const PageCalls page(run);
  const fs::path db = run.folders().data_dir() / "tobri.db";
  const std::string read_hour = "SELECT value FROM settings WHERE key = 'tasks.day_start_hour';";

  EXPECT_EQ(page.value("tasks_set_day_start", {{"hour", 1}}), 1);
  EXPECT_EQ(sqlite_shell(db, read_hour), "1\n");
  // What another program writes is what the app reads next.
  EXPECT_EQ(sqlite_shell(db, "UPDATE settings SET value = '5' WHERE key = 'tasks.day_start_hour';"), "");
  EXPECT_EQ(page.value("tasks_get_day_start"), 5);
  EXPECT_EQ(page.value("tasks_set_day_start", {{"hour", 2}}), 2);

  run.process().signal(SIGKILL);
  ASSERT_EQ(run.process().wait(), 128 + SIGKILL);

  AppProcess again(run.folders());
  const auto bridge = wait_for_bridge(run.folders(), again);
  ASSERT_TRUE(bridge) << again.output() << again.errors();
  ASSERT_TRUE(wait_for_set_up(*bridge, again)) << again.output();
  EXPECT_EQ(call_main(*bridge, "tasks_get_day_start"), (json{{"ok", true}, {"value", 2}}));
  again.signal(SIGTERM);
  ASSERT_EQ(again.wait(), 0) << again.output();
}

TEST(DataFolder, ASecondAppOnTheDataFolderEndsWithoutOpeningItWhenItCannotReachTheFirst) {
  RunningApp run;
  // A cleaner takes the runtime folder, and with it the single-instance lock.
  fs::remove_all(run.folders().runtime_dir());

  AppProcess second(run.folders());
  ASSERT_EQ(second.wait(), 1) << second.output() << second.errors();
  EXPECT_NE(second.output().find("[tobri_desktop_lib][ERROR] could not open data: Tobri Galdrum is already "
                                 "running with this data folder\n"),
            std::string::npos)
      << second.output();
  EXPECT_EQ(second.output().find("opening database at"), std::string::npos) << second.output();
  EXPECT_FALSE(fs::exists(run.folders().runtime_dir() / "headless.json"));
  // The first app goes on.
  EXPECT_EQ(PageCalls(run).value("tasks_set_day_start", {{"hour", 3}}), 3);
}

TEST(DataFolder, ASecondAppFindsTheDataFolderHeldThoughItsLockFileAndTheRuntimeFolderAreGone) {
  RunningApp run;
  // A cleaner takes the lock file and the runtime folder.
  ASSERT_TRUE(fs::remove(run.folders().data_dir() / "tobri.lock"));
  fs::remove_all(run.folders().runtime_dir());

  AppProcess second(run.folders());
  const std::optional<int> exited = second.wait();
  if (!exited) second.signal(SIGKILL);
  ASSERT_EQ(exited, 1) << second.output() << second.errors();
  EXPECT_NE(second.output().find("[tobri_desktop_lib][ERROR] could not open data: Tobri Galdrum is already "
                                 "running with this data folder\n"),
            std::string::npos)
      << second.output();
  EXPECT_EQ(second.output().find("opening database at"), std::string::npos) << second.output();
  // The first app goes on.
  EXPECT_EQ(PageCalls(run).value("tasks_set_day_start", {{"hour", 4}}), 4);
}

// As a second start in the same runtime folder, it hands over before it
// writes a line or serves anything.
TEST(DataFolder, ASecondAppOnTheDataFolderHandsItsCommandLineToTheFirstInItsRuntimeFolderWithoutALogLine) {
  RunningApp run;
  const std::string log_before = read_file(run.folders().log_file());
  ASSERT_NE(log_before.find("headless bridge on"), std::string::npos) << log_before;
  // Another session's runtime folder: the single-instance lock there is free.
  const std::string elsewhere = (run.folders().root() / "other-run").string();
  AppProcess second(run.folders(), {"tobri-galdrum://plugin/install?id=acme.weather"},
                    {{"XDG_RUNTIME_DIR", elsewhere}});
  ASSERT_EQ(second.wait(), 0) << second.output() << second.errors();
  EXPECT_EQ(second.output(), "");
  EXPECT_EQ(second.errors(), "");
  EXPECT_FALSE(fs::exists(fs::path(elsewhere) / "galdrum.tobri.desktop" / "headless.json"));

  // The first app took the command line: its install link, and the panel up.
  EXPECT_TRUE(run.process().wait_for_output([](const std::string& out) {
    return out.find("[tobri_desktop_lib::plugins::links][INFO] install link for plugin acme.weather\n") !=
           std::string::npos;
  })) << run.process().output();
  EXPECT_EQ(PageCalls(run).value("shell_get_state")["pinned"], true);
  // Every line of the log is the first app's.
  const std::string log = read_file(run.folders().log_file());
  EXPECT_EQ(log.find("headless bridge on", log.find("headless bridge on") + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("opening database at", log.find("opening database at") + 1), std::string::npos) << log;
}

TEST(DataFolder, ANewInstallKeepsTheFolderAndTheDatabaseFilesPrivate) {
  RunningApp run;
  const fs::path data = run.folders().data_dir();
  EXPECT_EQ(mode_of(data), 0700u);
  // While the app runs the database has its write-ahead log and shared memory.
  for (const char* name : {"tobri.db", "tobri.db-wal", "tobri.db-shm"}) {
    ASSERT_TRUE(fs::exists(data / name)) << name;
    EXPECT_EQ(mode_of(data / name), 0600u) << name;
  }
  run.process().signal(SIGTERM);
  ASSERT_EQ(run.process().wait(), 0) << run.process().output();
}

TEST(DataFolder, AnExistingInstallIsMadePrivateAtStartWithoutFollowingLinks) {
  RunningApp first;
  first.process().signal(SIGTERM);
  ASSERT_EQ(first.process().wait(), 0) << first.process().output();
  UserFolders& folders = first.folders();
  const fs::path data = folders.data_dir();

  // As an earlier version left it: everything readable by others, a copy
  // taken before a migration, and a link that points out of the folder.
  const fs::path outside = folders.root() / "outside.txt";
  std::ofstream(outside) << "not the app's";
  std::ofstream(data / "tobri.db.v23.bak") << "an older copy";
  std::ofstream(data / "tobri.db-wal", std::ios::app).flush();
  fs::create_symlink(outside, data / "tobri.db-link");
  ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
  for (const char* name : {"tobri.db", "tobri.db-wal", "tobri.db.v23.bak"}) {
    ASSERT_EQ(::chmod((data / name).c_str(), 0644), 0) << name;
  }

  AppProcess again(folders);
  const auto bridge = wait_for_bridge(folders, again);
  ASSERT_TRUE(bridge) << again.output() << again.errors();
  ASSERT_TRUE(wait_for_set_up(*bridge, again)) << again.output();
  EXPECT_EQ(mode_of(data), 0700u);
  for (const char* name : {"tobri.db", "tobri.db-wal", "tobri.db-shm", "tobri.db.v23.bak"}) {
    EXPECT_EQ(mode_of(data / name), 0600u) << name;
  }
  EXPECT_EQ(mode_of(outside), 0644u);
  EXPECT_TRUE(fs::is_symlink(data / "tobri.db-link"));
  EXPECT_EQ(read_file(data / "tobri.db.v23.bak"), "an older copy");
  again.signal(SIGTERM);
  ASSERT_EQ(again.wait(), 0) << again.output();
}

}  // namespace
}  // namespace tobri::desktop
