// The data folder of the built app as a real process: the user's notes and
// tasks are the user's alone, on a new install and on one whose folder and
// files were left readable by others before.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// The mode bits of what is at `path` itself (a link's own, not its target's).
unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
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
