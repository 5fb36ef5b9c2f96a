// The built app on the GTK backend, on a private X display with a window
// manager: window `main` at the top centre of the screen with its page loaded
// (a command call made from inside the page comes back answered), a
// screenshot in the test output, and SIGINT ending the app with exit code 0
// and the database's log flushed.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "core/appearance/panel_style.h"
#include "core/appearance/resolved.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;

// Runs a shell command; its standard output, or none when it failed.
std::optional<std::string> run(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

// KEY=VALUE lines (xdotool --shell).
std::map<std::string, int> shell_values(const std::string& text) {
  std::map<std::string, int> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  }
  return values;
}

TEST(MainWindowGtk, StartsWithWindowMainAtTheTopCentreWithItsPageAnsweringAndQuitsOnSigint) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh";
  testing::UserFolders folders;
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}, {"TOBRI_GTK_PROBE", "1"}});

  // The page's own bridge carried a call to the app and its answer back.
  const std::string answered = "window `main`: the page answered ";
  ASSERT_TRUE(app.wait_for_output([&](const std::string& out) {
    return out.find(answered) != std::string::npos || out.find("page probe failed") != std::string::npos;
  }, std::chrono::seconds(60)))
      << app.output() << app.errors();
  const std::string out = app.output();
  const auto at = out.find(answered);
  ASSERT_NE(at, std::string::npos) << out;
  const std::string reply = out.substr(at + answered.size(), out.find('\n', at) - at - answered.size());
  EXPECT_EQ(nlohmann::json::parse(reply, nullptr, false), (nlohmann::json{{"ok", true}, {"value", nullptr}})) << reply;

  // The screen is 1280 pixels wide at scale 1.
  const auto ids = run("xdotool search --onlyvisible --name '^Tobri Galdrum$'");
  ASSERT_TRUE(ids && !ids->empty()) << "window main is not on the screen";
  const std::string id = ids->substr(0, ids->find('\n'));
  const auto geometry = run("xdotool getwindowgeometry --shell " + id);
  ASSERT_TRUE(geometry);
  const auto values = shell_values(*geometry);
  const int width = static_cast<int>(core::appearance::default_panel_style().width + core::appearance::kWindowExtraWidth);
  const int height =
      static_cast<int>(core::appearance::default_panel_style().height + core::appearance::kWindowExtraHeight);
  EXPECT_EQ(values.at("WIDTH"), width) << *geometry;
  EXPECT_EQ(values.at("HEIGHT"), height) << *geometry;
  EXPECT_EQ(values.at("X"), (1280 - width) / 2) << *geometry;
  EXPECT_EQ(values.at("Y"), 0) << *geometry;

  const fs::path shots = fs::current_path() / "test-output";
  fs::create_directories(shots);
  const fs::path shot = shots / "gtk-main-window.png";
  ASSERT_TRUE(run("import -window root '" + shot.string() + "'")) << "no screenshot";
  EXPECT_GT(fs::file_size(shot), 0u);

  app.signal(SIGINT);
  const auto code = app.wait(std::chrono::seconds(30));
  ASSERT_TRUE(code) << "the app did not end";
  EXPECT_EQ(*code, 0) << app.output() << app.errors();
  EXPECT_NE(app.output().find("data flushed"), std::string::npos) << app.output();
  const fs::path wal = folders.data_dir() / "tobri.db-wal";
  EXPECT_TRUE(!fs::exists(wal) || fs::file_size(wal) == 0) << fs::file_size(wal);
}

}  // namespace
}  // namespace tobri::desktop
