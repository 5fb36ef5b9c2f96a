// The export's file on a real folder: the first name at which nothing
// exists, whatever takes the names before it, and an entry that appears
// under a name between the look and the creation is left alone.
#include "desktop/timer/export_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/testing/temp_dir.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ExportFileTest, AFileAFolderALinkAndADanglingLinkEachTakeTheirName) {
  core::testing::TempDir dir;
  const fs::path kept = dir.path() / "kept.txt";
  std::ofstream(kept) << "mine";
  std::ofstream(dir.path() / "h.csv") << "older export";
  fs::create_directory(dir.path() / "h (2).csv");
  fs::create_symlink(kept, dir.path() / "h (3).csv");
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "h (4).csv");

  auto written = write_new_export_file(dir.path(), "h", "csv", "a,b\r\n");
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(*written, dir.path() / "h (5).csv");
  EXPECT_EQ(contents(*written), "a,b\r\n");
  EXPECT_EQ(contents(kept), "mine");
  EXPECT_EQ(contents(dir.path() / "h.csv"), "older export");
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

TEST(ExportFileTest, ALinkPlantedAtTheFreeNameJustBeforeTheCreationIsNeitherFollowedNorTruncated) {
  core::testing::TempDir dir;
  const fs::path kept = dir.path() / "kept.txt";
  std::ofstream(kept) << "mine";
  std::vector<fs::path> tried;
  auto written = write_new_export_file(dir.path(), "h", "ics", "BEGIN", [&](const fs::path& name) {
    tried.push_back(name);
    // Someone else wins the race for the first two names: a link to the
    // user's file, then a dangling link to a file it would make.
    if (tried.size() == 1) fs::create_symlink(kept, name);
    if (tried.size() == 2) fs::create_symlink(dir.path() / "made.txt", name);
  });
  ASSERT_TRUE(written) << written.error().message();
  EXPECT_EQ(tried, (std::vector<fs::path>{dir.path() / "h.ics", dir.path() / "h (2).ics", dir.path() / "h (3).ics"}));
  EXPECT_EQ(*written, dir.path() / "h (3).ics");
  EXPECT_EQ(contents(*written), "BEGIN");
  EXPECT_EQ(contents(kept), "mine");
  EXPECT_FALSE(fs::exists(dir.path() / "made.txt"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "h.ics"));
}

TEST(ExportFileTest, AFolderThatCannotBeWrittenIsTheSystemsError) {
  core::testing::TempDir dir;
  auto written = write_new_export_file(dir.path() / "missing", "h", "csv", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace tobri::desktop
