// The built app as a real process against what a hostile web page or local
// program sends it: request bodies past the bridge's limit under any Host,
// arguments nested 100,000 deep on the bridge, the control interface and the
// instance socket, an envelope that names "cmd" twice. Each leaves the app
// running and answering. Also: a clean exit removes the control file.
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/testing/process.h"
#include "framework/testing/raw_connection.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using namespace testing;

int connect_guarded(int family, const sockaddr* address, socklen_t size) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const timeval guard{60, 0};  // a server that never answers fails the test instead of hanging it
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  if (::connect(fd, address, size) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends raw bytes to 127.0.0.1:port and answers the status of the response
// (0: none), then reads until the server closes.
int raw_status(uint16_t port, const std::string& bytes) {
  fw::testing::RawConnection connection(port);
  connection.try_send(bytes);
  const int status = connection.status();
  connection.until_closed();
  return status;
}

std::string deep_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

bool answers(RunningApp& run) {
  return !run.process().wait(std::chrono::milliseconds(0)) && run.control("GET", "/control/state").status == 200;
}

TEST(HostileInput, BodiesPastTheBridgesLimitAreRefusedUnderAnyHost) {
  RunningApp run;
  const std::string port = std::to_string(run.bridge().port);
  const std::vector<std::string> hosts = {"app.localhost:" + port, "127.0.0.1:" + port, "qx-0.localhost:" + port,
                                          "evil.example"};
  const std::string chunked_past_the_limit = "\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n";
  for (const auto& host : hosts) {
    SCOPED_TRACE(host);
    EXPECT_EQ(raw_status(run.bridge().port,
                         "POST /__tobri/ipc HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 17000000\r\n\r\n"),
              413);
    // Without credentials the head is refused before any of the body is read.
    const int chunked = raw_status(run.bridge().port, "POST /__tobri/ipc HTTP/1.1\r\nHost: " + host + chunked_past_the_limit);
    EXPECT_GE(chunked, 400);
    EXPECT_LT(chunked, 500);
    EXPECT_EQ(raw_status(run.bridge().port,
                         "GET / HTTP/1.1\r\nHost: " + host + "\r\nX-Padding: " + std::string(9000, 'p') + "\r\n\r\n"),
              431);
    ASSERT_TRUE(answers(run)) << run.process().errors();
  }
  // A page's own call whose chunked body grows past the limit.
  const std::string secret = run.open_window("main");
  ASSERT_FALSE(secret.empty());
  EXPECT_EQ(raw_status(run.bridge().port, "POST /__tobri/ipc HTTP/1.1\r\nHost: app.localhost:" + port +
                                               "\r\nOrigin: " + run.bridge().app_origin + "\r\nX-Tobri-Window: " +
                                               secret + chunked_past_the_limit),
            413);
  ASSERT_TRUE(answers(run)) << run.process().errors();
}

TEST(HostileInput, ArgumentsNestedDeepAreRefusedAndTheAppGoesOn) {
  RunningApp run;
  const std::string secret = run.open_window("main");
  ASSERT_FALSE(secret.empty());
  const std::string deep = deep_arrays(100000);
  const std::string app_host = "app.localhost:" + std::to_string(run.bridge().port);
  const std::vector<std::pair<std::string, std::string>> page = {
      {"Origin", run.bridge().app_origin}, {"X-Tobri-Window", secret}, {"Content-Type", "application/json"}};
  struct Case {
    std::string name;
    std::string path;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"args nested deep", "/__tobri/ipc", R"({"cmd": "tasks_list", "args": {"widgetId": )" + deep + "}}"},
      {"a deep value with keys after it", "/__tobri/ipc",
       R"({"args": {"widgetId": )" + deep + R"(, "more": 1}, "cmd": "tasks_list"})"},
      {"args that are a deep array", "/__tobri/ipc", R"({"cmd": "tasks_list", "args": )" + deep + "}"},
      {"an events poll nested deep", "/__tobri/events", R"({"after": )" + deep + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = send_request(run.bridge().port, "POST", app_host, c.path, page, c.body);
    EXPECT_EQ(answer.status, 400) << answer.body;
    ASSERT_TRUE(answers(run)) << run.process().errors();
  }
  const auto deep_control = send_request(
      run.bridge().port, "POST", "127.0.0.1:" + std::to_string(run.bridge().port), "/control/windows",
      {{"Authorization", "Bearer " + run.bridge().token}}, R"({"label": "x", "url": )" + deep + "}");
  EXPECT_EQ(deep_control.status, 400) << deep_control.body;

  // A call as deep as the limit allows still reaches its command.
  const auto fine = run.call(secret, "no_such_command", nlohmann::json{{"a", nlohmann::json::parse(deep_arrays(100))}});
  EXPECT_EQ(fine.status, 200);
  EXPECT_EQ(fine.json(), (fw::Json{{"ok", false}, {"error", "Command no_such_command not found"}}));
}

TEST(HostileInput, AnEnvelopeThatNamesAMemberTwiceIsRefusedAndTheAppGoesOn) {
  RunningApp run;
  const std::string secret = run.open_window("main");
  ASSERT_FALSE(secret.empty());
  const std::string app_host = "app.localhost:" + std::to_string(run.bridge().port);
  const std::vector<std::pair<std::string, std::string>> page = {
      {"Origin", run.bridge().app_origin}, {"X-Tobri-Window", secret}, {"Content-Type", "application/json"}};
  // The second is large enough to be read off the bridge's thread.
  const std::string padding(100'000, 'x');
  for (const std::string& body :
       {std::string(R"({"cmd": "tasks_list", "cmd": "shell_quit"})"),
        R"({"cmd": "tasks_list", "args": {"widgetId": ")" + padding + R"("}, "cmd": "shell_quit"})"}) {
    const auto answer = send_request(run.bridge().port, "POST", app_host, "/__tobri/ipc", page, body);
    EXPECT_EQ(answer.status, 400) << answer.body;
    ASSERT_TRUE(answers(run)) << run.process().errors();
  }
}

TEST(HostileInput, ASecondStartNestedDeepIsRefusedAndTheAppGoesOn) {
  RunningApp run;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (run.folders().runtime_dir() / "instance.sock").string();
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const std::string body = R"({"args": )" + deep_arrays(100000) + R"(, "cwd": "/"})";
  const uint32_t n = static_cast<uint32_t>(body.size());
  const std::string frame =
      std::string{static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 8) & 0xff),
                  static_cast<char>(n & 0xff)} +
      body;
  const int fd = connect_guarded(AF_UNIX, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
  char ack = 0;
  EXPECT_EQ(::recv(fd, &ack, 1, 0), 0);  // closed without the acknowledgement
  ::close(fd);
  EXPECT_TRUE(answers(run)) << run.process().errors();
}

TEST(HostileInput, ACleanExitRemovesTheControlFile) {
  RunningApp run;
  const fs::path control_file = run.folders().runtime_dir() / "headless.json";
  ASSERT_TRUE(fs::exists(control_file));
  run.process().signal(SIGINT);
  ASSERT_EQ(run.process().wait(), 0) << run.process().output() << run.process().errors();
  EXPECT_FALSE(fs::exists(control_file));
}

}  // namespace
}  // namespace tobri::desktop
