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
#include <thread>
#include <functional>
#include <optional>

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

// The X window under the pointer as xdotool reports it; none when it cannot tell.
std::optional<std::string> window_under_pointer() {
  const auto location = run("xdotool getmouselocation --shell");
  if (!location) return std::nullopt;
  const auto at = location->find("WINDOW=");
  if (at == std::string::npos) return std::nullopt;
  return location->substr(at + 7, location->find('\n', at) - at - 7);
}

// Polls `done` every 50 ms for at most 20 s.
bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// With a real pointer: resting on the pill expands the panel, which then
// takes the pointer (window `main` is under it, not what lies below); leaving
// it collapses the panel, which lets the pointer through again.
TEST(MainWindowGtk, ARealPointerRestingOnThePillExpandsItAndLeavingCollapsesIt) {
  const char* display = std::getenv("DISPLAY");
  ASSERT_NE(display, nullptr) << "run under scripts/with-display.sh";
  testing::UserFolders folders;
  ASSERT_TRUE(run("xdotool mousemove 640 1000"));
  testing::AppProcess app(folders, {}, {{"DISPLAY", display}});
  std::string id;
  ASSERT_TRUE(eventually([&] {
    const auto ids = run("xdotool search --onlyvisible --name '^Tobri Galdrum$'");
    if (!ids || ids->empty()) return false;
    id = ids->substr(0, ids->find('\n'));
    return true;
  })) << app.output() << app.errors();
  const auto values = shell_values(*run("xdotool getwindowgeometry --shell " + id));
  const int x = values.at("X") + values.at("WIDTH") / 2;  // the pill's middle
  const int inside = 200;                                 // in the panel, below the pill
  // Far below the panel only the root window is under the pointer.
  const auto root = window_under_pointer();
  ASSERT_TRUE(root);
  auto move = [](int to_x, int to_y) { (void)run("xdotool mousemove " + std::to_string(to_x) + " " + std::to_string(to_y)); };

  // Collapsed, the window lets the pointer through, also where the panel will be.
  move(x, inside);
  EXPECT_TRUE(eventually([&] { return window_under_pointer() == root; })) << app.output();

  // Resting on the pill opens the panel, which then takes the pointer.
  move(x, 10);
  EXPECT_TRUE(eventually([&] { return window_under_pointer() != root; })) << app.output();
  move(x, inside);
  EXPECT_NE(window_under_pointer(), root);  // the open panel keeps the pointer

  // Away: the panel collapses; a look into it shows the pointer going through.
  EXPECT_TRUE(eventually([&] {
    move(x, 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    move(x, inside);
    return window_under_pointer() == root;
  })) << app.output();

  app.signal(SIGINT);
  EXPECT_TRUE(app.wait(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace tobri::desktop
