// The app's small-file helpers: what they read, write and copy, and that
// none of them leaves a descriptor open or makes one that a child would
// inherit.
#include "framework/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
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

// What lies at the path may be no regular file: it is judged on the
// descriptor, opened without blocking, so a FIFO is refused, never read and
// never waited on, with or without a writer.
TEST(Files, TheStartOfAnythingButARegularFileIsNotRead) {
  core::testing::TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto before = open_descriptors();
  {
    // A writer that has written: a blocking reader would get its bytes.
    const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "abc", 3), 3);
    const auto read = read_file_start(fifo, 3);
    ::close(writer);
    ASSERT_FALSE(read) << *read;
  }
  // No writer: a blocking open would wait for one forever.
  EXPECT_FALSE(read_file_start(fifo, 100));
  fs::create_directory(dir.path() / "folder");
  EXPECT_FALSE(read_file_start(dir.path() / "folder", 100));
  // A regular file through a link is read.
  ASSERT_FALSE(write_whole_file(dir.path() / "file", "hello"));
  fs::create_symlink(dir.path() / "file", dir.path() / "link");
  EXPECT_EQ(read_file_start(dir.path() / "link", 100), "hello");
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace tobri::fw
