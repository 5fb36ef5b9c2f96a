// What a child of the built app inherits, with every server of the app up:
// the local MCP server with an agent's connection open, the cloud relay's
// WebSocket to a fake relay, the headless bridge, the instance socket, the
// lock, the database and the log. Every descriptor of the app past standard
// error closes on exec, so a child that keeps what it inherits (WebKit's web
// processes do) holds none of them; and a child the app starts itself (yt-dlp,
// a script here) finds only standard input, output and error.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "desktop/agents/relay_fake_testing.h"
#include "desktop/testing/page_calls.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::FakeRelay;
using testing::PageCalls;
using testing::RunningApp;

constexpr unsigned long kCloseOnExec = 02000000;  // O_CLOEXEC in /proc/PID/fdinfo's octal "flags"

uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

std::string target_of(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  return ec ? "?" : target.string();
}

// The descriptors of process `pid` past standard error that a child would
// inherit (no close-on-exec), each with what it refers to.
std::map<int, std::string> inheritable(pid_t pid) {
  std::map<int, std::string> found;
  const fs::path fds = fmt::format("/proc/{}/fd", pid);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fds, ec)) {
    const int fd = std::stoi(entry.path().filename().string());
    if (fd <= 2) continue;
    std::ifstream info(fmt::format("/proc/{}/fdinfo/{}", pid, fd));
    std::string key;
    std::string value;
    bool closes = false;
    bool read = false;
    while (info >> key >> value) {
      if (key != "flags:") continue;
      closes = (std::stoul(value, nullptr, 8) & kCloseOnExec) != 0;
      read = true;
      break;
    }
    if (read && !closes) found[fd] = target_of(entry.path());
  }
  return found;
}

std::string describe(const std::map<int, std::string>& fds) {
  std::string out;
  for (const auto& [fd, target] : fds) out += fmt::format("{} -> {}\n", fd, target);
  return out;
}

class ChildDescriptors : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<RunningApp>(std::map<std::string, std::string>{
        {"TOBRI_TEST_CLOCK", "1"},
        {"TOBRI_API_URL", relay_.base_url()},
        // Nothing else is reached: the marketplace and yt-dlp's updates go
        // to a closed port.
        {"TOBRI_MARKET_URL", "http://127.0.0.1:9"},
        {"TOBRI_GITHUB_API_URL", "http://127.0.0.1:9"},
        {"TOBRI_GITHUB_URL", "http://127.0.0.1:9"}});
    page_ = std::make_unique<PageCalls>(*app_);
  }

  FakeRelay relay_;
  std::unique_ptr<RunningApp> app_;
  std::unique_ptr<PageCalls> page_;
};

TEST_F(ChildDescriptors, NoSocketOrFileOfTheAppReachesAChild) {
  const fs::path data = app_->folders().data_dir();
  {
    std::ofstream(data / "account-token") << "tok-abc";
    ::chmod((data / "account-token").c_str(), 0600);
  }
  const uint16_t port = free_port();
  page_->value("agents_set_settings", {{"settings", {{"local", true}, {"port", port}, {"cloud", true}}}});
  ASSERT_EQ(page_->value("agents_status")["local"], "listening");
  // The relay's WebSocket is open once the app says hello on it.
  const auto hello = relay_.next_text();
  ASSERT_TRUE(hello) << "the app did not connect to the relay";
  ASSERT_EQ(Json::parse(hello->text)["type"], "hello");
  // An agent's connection, open while the child starts.
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket agent(io);
  agent.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});

  // The app's own descriptors. A request of the app's that is still under
  // way may hold a descriptor of a library's for a moment; what stays is
  // the app's.
  std::map<int, std::string> leaking;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((leaking = inheritable(app_->process().pid())).size() > 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(leaking.empty()) << "the app's descriptors that do not close on exec:\n" << describe(leaking);

  // A child the app starts: yt-dlp, a shell script here, whose descriptors
  // find lists (without a redirection, for which the shell would keep a copy
  // of its output).
  const fs::path tools = data / "tools";
  const fs::path listing = app_->folders().root() / "child-fds.txt";
  fs::create_directories(tools);
  {
    std::ofstream(tools / "yt-dlp") << fmt::format(
        "#!/bin/sh\nfind /proc/$$/fd -mindepth 1 -fprintf '{}' '%f %l\\n'\necho https://a.example/s?x=1\n",
        listing.string());
    std::ofstream(tools / "yt-dlp.version") << "2025.10.22";
  }
  ::chmod((tools / "yt-dlp").c_str(), 0755);
  page_->value("music_play", {{"track", {{"videoId", "abc-EFG_i09"}, {"title", "Song"}, {"artist", "Artist"}}}});
  std::ifstream lines(listing);
  std::string line;
  std::map<int, std::string> seen;
  while (std::getline(lines, line)) {
    const auto space = line.find(' ');
    seen[std::stoi(line.substr(0, space))] = line.substr(space + 1);
  }
  ASSERT_TRUE(seen.count(0) && seen.count(1) && seen.count(2)) << describe(seen);
  for (const auto& [fd, target] : seen) {
    // Past standard error: only the script, which the shell opened itself.
    if (fd <= 2 || target == (tools / "yt-dlp").string()) continue;
    ADD_FAILURE() << "the child inherited " << fd << " -> " << target << "\n" << describe(seen);
  }
}

}  // namespace
}  // namespace tobri::desktop
