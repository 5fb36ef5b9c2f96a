// Tests of the single-instance hand-over with real locks, sockets and
// processes: two starts in one process, a start from a forked child, a socket
// left behind by a dead first instance, a first instance still starting, and
// messages the server must refuse.
#include "framework/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "framework/testing/descriptors.h"
#include "framework/testing/log_capture.h"

namespace tobri::fw {
namespace {

namespace fs = std::filesystem;

// Collects what a server hands on. Since the server acknowledges only after
// the callback returned, a finished hand-over has already been recorded.
struct Inbox {
  std::mutex mutex;
  std::vector<InstanceMessage> messages;
  std::function<void(InstanceMessage)> callback() {
    return [this](InstanceMessage m) {
      std::lock_guard lock(mutex);
      messages.push_back(std::move(m));
    };
  }
  std::vector<InstanceMessage> taken() {
    std::lock_guard lock(mutex);
    return messages;
  }
};

void never_called(InstanceMessage) { ADD_FAILURE() << "a handed-over start must not receive messages"; }

bool is_server(const std::variant<std::unique_ptr<InstanceServer>, HandedOver, Error>& r) {
  return std::holds_alternative<std::unique_ptr<InstanceServer>>(r) && std::get<0>(r) != nullptr;
}
bool is_handed_over(const std::variant<std::unique_ptr<InstanceServer>, HandedOver, Error>& r) {
  return std::holds_alternative<HandedOver>(r);
}
std::string error_of(const std::variant<std::unique_ptr<InstanceServer>, HandedOver, Error>& r) {
  return std::holds_alternative<Error>(r) ? std::get<Error>(r).message : std::string("(no error)");
}

std::string frame_of(const std::string& body) {
  const auto n = static_cast<uint32_t>(body.size());
  std::string frame = {static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xff),
                       static_cast<char>((n >> 8) & 0xff), static_cast<char>(n & 0xff)};
  return frame + body;
}

int connect_to(const fs::path& socket_path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof(addr.sun_path) - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends raw bytes and returns what came back before the server closed.
std::string exchange_raw(const fs::path& socket_path, const std::string& bytes) {
  const int fd = connect_to(socket_path);
  EXPECT_GE(fd, 0);
  if (fd < 0) return "(no connection)";
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);  // may be cut short when the server hangs up
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buf[16];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return answer;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tobri-si-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    runtime_ = root_ / "galdrum.tobri.desktop-1000";  // made by the first claim
  }
  void TearDown() override { fs::remove_all(root_); }

  std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> listing() const {
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> out;
    for (const auto& e : fs::directory_iterator(runtime_)) {
      out[e.path().filename().string()] = {e.is_regular_file() ? e.file_size() : 0, e.last_write_time()};
    }
    return out;
  }

  fs::path root_;
  fs::path runtime_;
  const InstanceMessage first_{{"/usr/bin/tobri-galdrum"}, "/home/u"};
};

TEST_F(SingleInstanceTest, TheSecondStartHandsItsArgsAndFolderToTheFirst) {
  Inbox inbox;
  auto first = claim_single_instance(runtime_, first_, inbox.callback());
  ASSERT_TRUE(is_server(first)) << error_of(first);
  struct stat st {};
  ASSERT_EQ(::stat(runtime_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  const auto before = listing();

  const InstanceMessage second{{"/usr/bin/tobri-galdrum", "tobri-galdrum://plugin/install?id=x y", "\xc3\xa9t\xc3\xa9"},
                               "/home/u/some where"};
  auto result = claim_single_instance(runtime_, second, never_called);
  ASSERT_TRUE(is_handed_over(result)) << error_of(result);

  const auto got = inbox.taken();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].args, second.args);
  EXPECT_EQ(got[0].cwd, second.cwd);
  EXPECT_EQ(listing(), before);  // the hand-over left the folder as it was

  auto third = claim_single_instance(runtime_, InstanceMessage{{"/usr/bin/tobri-galdrum"}, "/"}, never_called);
  ASSERT_TRUE(is_handed_over(third)) << error_of(third);
  EXPECT_EQ(inbox.taken().size(), 2u);
}

TEST_F(SingleInstanceTest, WhenTheFirstEndsTheNextStartIsFirst) {
  auto first = claim_single_instance(runtime_, first_, nullptr);
  ASSERT_TRUE(is_server(first)) << error_of(first);
  first = Error{};  // the server stops, removes its socket and lets go of the lock
  EXPECT_FALSE(fs::exists(runtime_ / "instance.sock"));

  Inbox inbox;
  auto next = claim_single_instance(runtime_, first_, inbox.callback());
  ASSERT_TRUE(is_server(next)) << error_of(next);
  ASSERT_TRUE(is_handed_over(claim_single_instance(runtime_, first_, never_called)));
  EXPECT_EQ(inbox.taken().size(), 1u);
}

// This process's descriptors open on `file`.
std::vector<int> descriptors_on(const fs::path& file) {
  std::vector<int> found;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target == file) found.push_back(std::stoi(entry.path().filename().string()));
  }
  return found;
}

TEST_F(SingleInstanceTest, AnEndingFirstTakesNoStartAndTheStartTakesItsPlaceOnceItsProcessWouldEnd) {
  Inbox inbox;
  auto first = claim_single_instance(runtime_, first_, inbox.callback());
  ASSERT_TRUE(is_server(first)) << error_of(first);
  const std::vector<int> servers_lock = descriptors_on(runtime_ / "instance.lock");
  ASSERT_EQ(servers_lock.size(), 1u);
  std::get<0>(first)->refuse_hand_overs();
  std::get<0>(first)->hold_lock_until_exit();
  const InstanceMessage later{{"/usr/bin/tobri-galdrum", "tobri-galdrum://plugin/install?id=x"}, "/"};
  EXPECT_EQ(hand_over_to_instance(runtime_, later), HandOver::Ending);

  // The start keeps trying while the first ends. The server goes, its lock
  // stays until the process would end: then the start takes the place.
  auto next = std::async(std::launch::async, [&] { return claim_single_instance(runtime_, later, never_called); });
  first = Error{};
  EXPECT_FALSE(fs::exists(runtime_ / "instance.sock"));
  EXPECT_EQ(next.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  ::close(servers_lock[0]);
  auto taken = next.get();
  ASSERT_TRUE(is_server(taken)) << error_of(taken);
  EXPECT_TRUE(inbox.taken().empty());
}

// A first instance that goes away while a start talks to it (its server
// stopped between accepting and answering) hangs up in one of two ways: the
// connection ends, or it is reset. Either way the start keeps trying and takes
// the place once the lock comes free, instead of failing.
TEST_F(SingleInstanceTest, AStartWhoseFirstGoesAwayMidExchangeTakesThePlace) {
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "ended");
    fs::remove_all(runtime_);
    ASSERT_TRUE(fs::create_directory(runtime_));
    fs::permissions(runtime_, fs::perms::owner_all);
    const int lock_fd = ::open((runtime_ / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock_fd, 0);
    ASSERT_EQ(::flock(lock_fd, LOCK_EX), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, (runtime_ / "instance.sock").c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(listener, 8), 0);

    Inbox inbox;
    auto next = std::async(std::launch::async, [&] { return claim_single_instance(runtime_, first_, inbox.callback()); });
    const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(conn, 0);
    // A local socket closed with bytes still unread resets the connection;
    // one read to the end just ends it.
    unsigned char header[4];
    ASSERT_EQ(::recv(conn, header, sizeof header, MSG_WAITALL), 4);
    if (!reset) {
      std::string body((std::size_t{header[2]} << 8) | header[3], '\0');
      ASSERT_EQ(::recv(conn, body.data(), body.size(), MSG_WAITALL), static_cast<ssize_t>(body.size()));
    }
    // The dying first: its connection, its listener, its socket file, its lock.
    ::close(conn);
    ::close(listener);
    ::unlink((runtime_ / "instance.sock").c_str());
    ::close(lock_fd);

    auto taken = next.get();
    ASSERT_TRUE(is_server(taken)) << error_of(taken);
    EXPECT_TRUE(is_handed_over(claim_single_instance(runtime_, first_, never_called)));
    EXPECT_EQ(inbox.taken().size(), 1u);
  }
}

TEST_F(SingleInstanceTest, AStartFromAnotherProcessReachesTheFirst) {
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const InstanceMessage from_child{{"/usr/bin/tobri-galdrum", "--flag"}, "/child/folder"};
  // The child is forked while this process has no other thread yet.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(go[1]);
    char c;
    if (::read(go[0], &c, 1) != 1) ::_exit(3);
    auto r = claim_single_instance(runtime_, from_child, never_called);
    ::_exit(is_handed_over(r) ? 0 : 2);
  }
  ::close(go[0]);

  Inbox inbox;
  auto first = claim_single_instance(runtime_, first_, inbox.callback());
  ASSERT_TRUE(is_server(first)) << error_of(first);
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ::close(go[1]);

  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const auto got = inbox.taken();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].args, from_child.args);
  EXPECT_EQ(got[0].cwd, from_child.cwd);
}

TEST_F(SingleInstanceTest, TheSocketOfADeadFirstInstanceIsTakenOver) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto r = claim_single_instance(runtime_, first_, nullptr);
    // Dies as a crashed instance would: its server is never shut down.
    ::_exit(is_server(r) && fs::exists(runtime_ / "instance.sock") ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::is_socket(runtime_ / "instance.sock"));  // left behind, nobody listens
  EXPECT_LT(connect_to(runtime_ / "instance.sock"), 0);

  Inbox inbox;
  auto first = claim_single_instance(runtime_, first_, inbox.callback());
  ASSERT_TRUE(is_server(first)) << error_of(first);
  auto second = claim_single_instance(runtime_, InstanceMessage{{"p", "tobri-galdrum://x"}, "/w"}, never_called);
  ASSERT_TRUE(is_handed_over(second)) << error_of(second);
  const auto got = inbox.taken();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].args, (std::vector<std::string>{"p", "tobri-galdrum://x"}));
}

// A first instance that holds the lock but has not started listening: the
// later start keeps trying until it answers (here a hand-written server that
// also pins the wire format down).
TEST_F(SingleInstanceTest, ALaterStartWaitsForAFirstInstanceThatIsStillStarting) {
  ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
  const int lock = ::open((runtime_ / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

  const InstanceMessage second{{"/usr/bin/tobri-galdrum", "a"}, "/w"};
  auto claimed = std::async(std::launch::async, [&] { return claim_single_instance(runtime_, second, never_called); });

  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, (runtime_ / "instance.sock").c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  const int conn = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(conn, 0);
  unsigned char header[4];
  ASSERT_EQ(::recv(conn, header, 4, MSG_WAITALL), 4);
  const std::size_t n =
      (std::size_t{header[0]} << 24) | (std::size_t{header[1]} << 16) | (std::size_t{header[2]} << 8) | header[3];
  std::string body(n, '\0');
  ASSERT_EQ(::recv(conn, body.data(), n, MSG_WAITALL), static_cast<ssize_t>(n));
  EXPECT_EQ(nlohmann::json::parse(body), (nlohmann::json{{"args", second.args}, {"cwd", second.cwd}}));
  ASSERT_EQ(::send(conn, "\x01", 1, MSG_NOSIGNAL), 1);

  auto result = claimed.get();
  EXPECT_TRUE(is_handed_over(result)) << error_of(result);
  ::close(conn);
  ::close(listener);
  ::close(lock);
}

TEST_F(SingleInstanceTest, RefusesOversizedAndMalformedMessagesAndKeepsServing) {
  Inbox inbox;
  auto first = claim_single_instance(runtime_, first_, inbox.callback());
  ASSERT_TRUE(is_server(first)) << error_of(first);
  const fs::path sock = runtime_ / "instance.sock";

  const std::string too_big = frame_of(std::string(1024 * 1024 + 1, ' '));
  const std::string cases[] = {
      too_big.substr(0, 4) + std::string(4096, ' '),  // only the length is read before refusing
      frame_of("not json"),
      frame_of(R"({"args": ["a", 1], "cwd": "/"})"),
      frame_of(R"({"args": ["a"]})"),
      frame_of(R"(["a"])"),
      std::string("\x00\x00", 2),  // cut short
  };
  for (const auto& bytes : cases) EXPECT_EQ(exchange_raw(sock, bytes), "") << bytes.substr(0, 40);
  EXPECT_TRUE(inbox.taken().empty());

  EXPECT_EQ(exchange_raw(sock, frame_of(R"({"args": [], "cwd": ""})")), "\x01");
  auto later = claim_single_instance(runtime_, first_, never_called);
  ASSERT_TRUE(is_handed_over(later)) << error_of(later);
  EXPECT_EQ(inbox.taken().size(), 2u);
}

// A command line nested 100,000 arrays deep (200 KB, under the size limit):
// refused without a deep parse or copy, and the next start is served.
TEST_F(SingleInstanceTest, RefusesDeeplyNestedArgsAndKeepsServing) {
  Inbox inbox;
  auto first = claim_single_instance(runtime_, first_, inbox.callback());
  ASSERT_TRUE(is_server(first)) << error_of(first);
  const fs::path sock = runtime_ / "instance.sock";

  const std::size_t depth = 100000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  const std::string cases[] = {
      frame_of(R"({"args": )" + deep + R"(, "cwd": "/"})"),
      frame_of(R"({"more": )" + deep + R"(, "args": ["a"], "cwd": "/"})"),  // keys after it
  };
  for (const auto& bytes : cases) EXPECT_EQ(exchange_raw(sock, bytes), "") << bytes.substr(0, 60);
  EXPECT_TRUE(inbox.taken().empty());

  EXPECT_EQ(exchange_raw(sock, frame_of(R"({"args": ["tobri", "--x"], "cwd": "/"})")), "\x01");
  ASSERT_EQ(inbox.taken().size(), 1u);
}

// The connections open at once are capped: past 64 the oldest, which has
// not sent its whole message, is closed to make room, and the newest start
// is served. The oldest is closed before the newest is even read, so by the
// time the newest has its answer the oldest has been ended.
TEST_F(SingleInstanceTest, PastSixtyFourConnectionsTheOldestMakesRoom) {
  Inbox inbox;
  auto first = claim_single_instance(runtime_, first_, inbox.callback());
  ASSERT_TRUE(is_server(first)) << error_of(first);
  const fs::path sock = runtime_ / "instance.sock";

  // Each promises a message of 1 MiB and sends no more.
  const std::string promise = frame_of(std::string(1024 * 1024, ' ')).substr(0, 4);
  std::vector<int> waiting;
  std::chrono::steady_clock::time_point second_connected;
  for (int i = 0; i < 64; ++i) {
    if (i == 1) second_connected = std::chrono::steady_clock::now();
    const int fd = connect_to(sock);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, promise.data(), promise.size(), MSG_NOSIGNAL), 4);
    waiting.push_back(fd);
  }
  EXPECT_EQ(exchange_raw(sock, frame_of(R"({"args": ["tobri"], "cwd": "/"})")), "\x01");
  ASSERT_EQ(inbox.taken().size(), 1u);

  // The oldest was closed (its read ends at once); the one after it is open,
  // unless the machine was so slow that its exchange has timed out meanwhile
  // (the server gives each 5 s of its own clock).
  char byte = 0;
  EXPECT_EQ(::recv(waiting[0], &byte, 1, MSG_DONTWAIT), 0);
  const bool second_ran_out = std::chrono::steady_clock::now() - second_connected >= std::chrono::seconds(4);
  if (!second_ran_out) {
    EXPECT_EQ(::recv(waiting[1], &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
  }
  for (const int fd : waiting) ::close(fd);
}

// Out of descriptors, accepting a start fails again every 100 ms until one
// is free: its line is written once (then at most once a minute), not at
// every failure, and once more when accepting works again; the waiting
// start is then served.
TEST_F(SingleInstanceTest, AcceptingThatFailsAgainAndAgainIsLoggedOnceAMinute) {
  if (!testing::kMayTakeEveryDescriptor) GTEST_SKIP() << "this build's checker needs descriptors of its own";
  testing::LogCapture log;
  Inbox inbox;
  auto first = claim_single_instance(runtime_, first_, inbox.callback());
  ASSERT_TRUE(is_server(first)) << error_of(first);
  const InstanceServer& server = *std::get<0>(first);
  const fs::path sock = runtime_ / "instance.sock";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);  // made before they run out
  ASSERT_GE(fd, 0);
  {
    testing::EveryDescriptorTaken taken;
    ASSERT_TRUE(taken.taken());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);  // waits in the backlog
    while (server.accept_failures() < 5) std::this_thread::yield();
  }
  const std::string message = frame_of(R"({"args": ["tobri"], "cwd": "/"})");
  ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
  char answer = 0;
  EXPECT_EQ(::recv(fd, &answer, 1, 0), 1);
  EXPECT_EQ(answer, '\x01');
  ::close(fd);
  EXPECT_EQ(log.count("accepting a second start failed"), 1u) << log.text();
  EXPECT_EQ(log.count("accepting second starts works again after "), 1u) << log.text();
}

TEST_F(SingleInstanceTest, RefusesAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  Inbox inbox;
  auto first = claim_single_instance(runtime_, first_, inbox.callback());
  ASSERT_TRUE(is_server(first)) << error_of(first);
  // Open the way for the other user (the claim made everything private).
  ASSERT_EQ(::chmod(root_.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(runtime_.c_str(), 0711), 0);
  ASSERT_EQ(::chmod((runtime_ / "instance.sock").c_str(), 0777), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const int fd = connect_to(runtime_ / "instance.sock");
    if (fd < 0) ::_exit(4);
    const std::string bytes = frame_of(R"({"args": ["intruder"], "cwd": "/"})");
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char c;
    ::_exit(::recv(fd, &c, 1, 0) <= 0 ? 0 : 5);  // hung up on without an acknowledgement
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  ASSERT_EQ(::chmod(runtime_.c_str(), 0700), 0);
  auto mine = claim_single_instance(runtime_, first_, never_called);  // handled after the intruder's
  ASSERT_TRUE(is_handed_over(mine)) << error_of(mine);
  const auto got = inbox.taken();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].args, first_.args);
}

TEST_F(SingleInstanceTest, RefusesARuntimeFolderOthersCanReach) {
  ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(runtime_.c_str(), 0777), 0);
  auto r = claim_single_instance(runtime_, first_, nullptr);
  ASSERT_TRUE(std::holds_alternative<Error>(r));
  EXPECT_FALSE(fs::exists(runtime_ / "instance.lock"));
}

}  // namespace
}  // namespace tobri::fw
