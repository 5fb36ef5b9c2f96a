// The handlers the GTK backend starts for a link and for a file, as the
// desktop names them (a desktop entry of the test's own, the default for a
// scheme of its own and for folders): each runs with the soft descriptor
// limit the app was started with, not the one the app raised itself to.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "framework/children.h"
#include "framework/gtk/gtk_backend.h"
#include "framework/opener.h"
#include "framework/testing/descriptors.h"
#include "framework/testing/test_env.h"

namespace tobri::fw::gtk {
namespace {

namespace fs = std::filesystem;
using fw::testing::TestEnv;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The handler's report, once it has written it (in at most a minute).
std::string wait_for(const fs::path& path) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(path) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return read_file(path);
}

TEST(GtkLaunch, ALinkAndAFolderOpenInHandlersWithTheDescriptorLimitTheAppStartedWith) {
  const TestEnv env;  // the desktop's entries and defaults below are the test's own
  const fs::path report = env.dir() / "report";
  const fs::path handler = env.dir() / "handler";
  std::ofstream(handler) << "#!/bin/sh\n{ echo \"$1\"; cat /proc/$$/limits; } > '" << report.string() << ".tmp'\n"
                         << "mv '" << report.string() << ".tmp' '" << report.string() << "'\n";
  ::chmod(handler.c_str(), 0755);
  fs::create_directories(env.dir() / "data" / "applications");
  std::ofstream(env.dir() / "data" / "applications" / "tobri-limits.desktop")
      << "[Desktop Entry]\nType=Application\nName=Limits\nExec=" << handler.string()
      << " %u\nMimeType=x-scheme-handler/tobri-limits;inode/directory;\n";
  fs::create_directories(env.dir() / "config");
  std::ofstream(env.dir() / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/tobri-limits=tobri-limits.desktop\n"
         "inode/directory=tobri-limits.desktop\n";
  const fs::path folder = env.dir() / "folder";
  fs::create_directories(folder);

  const fw::testing::LowStartLimit low;
  ASSERT_NE(low.soft(), 0u) << "the soft descriptor limit could not be lowered";
  raise_descriptor_limit();  // as the program does at start

  if (!open_display()) GTEST_FAIL() << "no display: run under scripts/with-display.sh";
  auto built = Builder(std::make_unique<GtkBackend>(GtkOptions{})).build(TestEnv::config());
  ASSERT_TRUE(built) << built.error().message;
  const Opener opener = (*built)->handle().opener();

  struct Case {
    std::string name;
    std::function<Status()> open;
    std::string argument;  // what the handler gets
  };
  const Case cases[] = {
      {"a link", [&] { return opener.open_url("tobri-limits:away"); }, "tobri-limits:away"},
      {"a folder", [&] { return opener.open_path(folder); }, folder.string()},
  };
  for (const Case& c : cases) {
    fs::remove(report);
    const Status opened = c.open();
    ASSERT_TRUE(opened) << c.name << ": " << opened.error().message;
    const std::string text = wait_for(report);
    ASSERT_FALSE(text.empty()) << c.name << ": the handler did not run";
    EXPECT_EQ(text.substr(0, text.find('\n')), c.argument) << c.name;
    EXPECT_EQ(fw::testing::soft_descriptor_limit_in(text), low.soft()) << c.name << "\n" << text;
  }
}

}  // namespace
}  // namespace tobri::fw::gtk
