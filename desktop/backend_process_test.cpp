// The backend code a start of the built app loads: a headless start maps no
// GTK or WebKitGTK library into the process, and a start that chooses the GTK
// backend while its module is missing or broken fails, saying why, instead of
// running headless.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;

// A display name no server answers: any start that opened it would fail, and
// one that chose the GTK backend loads its module before it tries.
constexpr const char* kSomeDisplay = ":4711";

struct HeadlessStart {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
};

void PrintTo(const HeadlessStart& start, std::ostream* out) { *out << start.name; }

class HeadlessStartMaps : public ::testing::TestWithParam<HeadlessStart> {};

TEST_P(HeadlessStartMaps, NoGtkOrWebKitGtkLibrary) {
  testing::UserFolders folders;
  testing::AppProcess app(folders, GetParam().args, GetParam().env);
  ASSERT_TRUE(testing::wait_for_bridge(folders, app)) << app.output() << app.errors();

  const std::string maps = testing::read_file(fs::path("/proc") / std::to_string(app.pid()) / "maps");
  ASSERT_NE(maps.find("libstdc++"), std::string::npos) << maps;  // the map was read
  for (const char* library : {"libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk", "backend-gtk"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped:\n" << maps;
  }

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(), 0) << app.output() << app.errors();
}

INSTANTIATE_TEST_SUITE_P(
    Starts, HeadlessStartMaps,
    ::testing::Values(HeadlessStart{"AskedForByArgument", {"--headless"}, {{"DISPLAY", kSomeDisplay}}},
                      HeadlessStart{"AskedForByEnvironment", {}, {{"DISPLAY", kSomeDisplay}, {"TOBRI_BACKEND", "headless"}}},
                      HeadlessStart{"WithoutDisplay", {}, {}}),
    [](const ::testing::TestParamInfo<HeadlessStart>& info) { return std::string(info.param.name); });

#ifdef TOBRI_GTK_MODULE
// The program at <root>/bin/tobri-galdrum (a link to the built one) with its
// module folder <root>/lib/tobri-galdrum, which `place` fills.
struct BrokenModule {
  const char* name;
  void (*place)(const fs::path& module);
};

void PrintTo(const BrokenModule& module, std::ostream* out) { *out << module.name; }

class GtkModuleBroken : public ::testing::TestWithParam<BrokenModule> {};

TEST_P(GtkModuleBroken, AStartOnADisplayFailsAndSaysWhy) {
  testing::UserFolders folders;
  const fs::path bin = folders.root() / "install" / "bin";
  fs::create_directories(bin);
  std::error_code linked;
  fs::create_hard_link(testing::built_binary(), bin / "tobri-galdrum", linked);
  if (linked) fs::copy_file(testing::built_binary(), bin / "tobri-galdrum");
  const fs::path module = (bin / TOBRI_GTK_MODULE).lexically_normal();
  fs::create_directories(module.parent_path());
  GetParam().place(module);

  testing::AppProcess app(bin / "tobri-galdrum", folders, {}, {{"DISPLAY", kSomeDisplay}});
  ASSERT_EQ(app.wait(), 1) << app.output() << app.errors();

  const std::string said = "the GTK backend could not be loaded: " + module.string();
  EXPECT_NE(app.errors().find("Tobri Galdrum couldn't start"), std::string::npos) << app.errors();
  EXPECT_NE(app.errors().find(said), std::string::npos) << app.errors();
  EXPECT_NE(testing::read_file(folders.log_file()).find(said), std::string::npos) << testing::read_file(folders.log_file());
  // Never the headless backend instead.
  EXPECT_FALSE(fs::exists(folders.runtime_dir() / "headless.json"));
  EXPECT_EQ(app.output().find("headless bridge"), std::string::npos) << app.output();
}

INSTANTIATE_TEST_SUITE_P(
    Modules, GtkModuleBroken,
    ::testing::Values(BrokenModule{"Missing", [](const fs::path&) {}},
                      BrokenModule{"NotALibrary",
                                   [](const fs::path& module) { std::ofstream(module) << "not a shared library\n"; }}),
    [](const ::testing::TestParamInfo<BrokenModule>& info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace tobri::desktop
