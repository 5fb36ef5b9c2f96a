// The app's small-file helpers: what they read, write and copy, and that
// none of them leaves a descriptor open or makes one that a child would
// inherit.
#include "framework/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/base/testing/temp_dir.h"

namespace tobri::fw {
namespace {

namespace fs = std::filesystem;

std::set<std::string> open_descriptors() {
  std::set<std::string> fds;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) fds.insert(entry.path().filename().string());
  return fds;
}

TEST(Files, ReadTheStartWriteAndCopy) {
  core::testing::TempDir dir;
  const fs::path file = dir.path() / "a";
  const auto before = open_descriptors();

  ASSERT_FALSE(write_whole_file(file, "hello world", 0600));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    std::size_t max;
    std::string read;
  };
  for (const Case& c : {Case{0, ""}, Case{5, "hello"}, Case{11, "hello world"}, Case{100000, "hello world"}}) {
    EXPECT_EQ(read_file_start(file, c.max), c.read) << c.max;
  }
  // A second write empties the file first.
  ASSERT_FALSE(write_whole_file(file, "hi"));
  EXPECT_EQ(read_file_start(file, 100), "hi");
  EXPECT_FALSE(read_file_start(dir.path() / "missing", 100));
  EXPECT_TRUE(write_whole_file(dir.path() / "no" / "folder", "x"));

  ASSERT_FALSE(copy_whole_file(file, dir.path() / "b"));
  EXPECT_EQ(read_file_start(dir.path() / "b", 100), "hi");
  EXPECT_EQ(fs::status(dir.path() / "b").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // A FIFO is refused, never waited on.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(copy_whole_file(dir.path() / "fifo", dir.path() / "c"), std::errc::not_supported);
  EXPECT_FALSE(fs::exists(dir.path() / "c"));
  EXPECT_TRUE(copy_whole_file(dir.path() / "missing", dir.path() / "c"));

  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace tobri::fw
