// The relay against a fake relay service on 127.0.0.1: the connection, its
// hello and keep-alive, relayed and sealed queued calls, the statuses it
// reports and the waits between attempts on the test clock.
#include "desktop/agents/relay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "desktop/agents/key.h"
#include "desktop/agents/relay_fake_testing.h"
#include "desktop/agents/relay_sealer_testing.h"

namespace tobri::desktop {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testing::FakeRelay;
using Event = FakeRelay::Event;

// One reported status. The defaulted comparison covers both fields, so a missing error and an
// empty one count as different.
struct Status {
  RelayCloud cloud;
  std::optional<std::string> error;
  friend bool operator==(const Status&, const Status&) = default;
};

// One call as the runner received it; args is JSON null when the call carried none.
struct Ran {
  RelaySource source;
  std::string agent, tool;
  nlohmann::json args;
};

// A relay host whose agents are the test's: a token it sets, a fixed tool
// list, a runner that records its calls, and a record of every status.
class Harness {
 public:
  // Fills the host with callbacks that capture this harness. They run on the relay's threads while
  // the test thread changes the same fields, hence the lock in each one that touches shared state.
  // The harness must outlive those threads, which its destructor waits for.
  explicit Harness(std::string base) : base_(std::move(base)) {
    host = std::make_shared<RelayHost>();
    host->app_version = "0.2.2";
    host->device_id = "device-1";
    host->device_name = "Test PC";
    for (std::size_t i = 0; i < 32; ++i) host->secret_key[i] = static_cast<std::uint8_t>(3 * i + 1);
    host->public_key = agent_public_key(host->secret_key);
    host->time = time;
    host->base_url = [this] {
      std::lock_guard lock(mutex_);
      return base_;
    };
    host->account_token = [this] {
      std::lock_guard lock(mutex_);
      return token_;
    };
    host->announcement = [this] {
      // Built anew from since_ on each request, so a test can change the value and then see it in
      // the next hello.
      std::lock_guard lock(mutex_);
      return RelayAnnouncement{since_, nlohmann::json::array({{{"name", "add_task"}, {"queueable", true}}})};
    };
    host->run_tool = [this](RelaySource source, const std::string& agent, const std::string& tool,
                            const nlohmann::json& args) -> Expected<nlohmann::json, CommandError> {
      {
        // The lock covers only the record of the call; the answer is worked out after it is
        // released.
        std::lock_guard lock(mutex_);
        ran_.push_back({source, agent, tool, args});
      }
      // The object check has to come first, because value() throws on JSON that is not an object.
      if (tool == "add_task" && args.is_object()) return nlohmann::json{{"title", args.value("title", "")}, {"id", "t1"}};
      if (tool == "add_task") return unexpected(CommandError{CommandErrorKind::InvalidInput, "arguments must be an object"});
      return unexpected(CommandError{CommandErrorKind::InvalidInput, "there is no tool " + tool});
    };
    // Three answers: true for a tool that may be queued, false for a known one that may not, and
    // none for an unknown name.
    host->tool_queueable = [](std::string_view tool) -> std::optional<bool> {
      if (tool == "add_task") return true;
      if (tool == "list_tasks") return false;
      return std::nullopt;
    };
    host->set_cloud_status = [this](RelayCloud cloud, std::optional<std::string> error) {
      {
        std::lock_guard lock(mutex_);
        statuses_.push_back({cloud, std::move(error)});
      }
      // Wakes reaches() after the lock is released, so the woken thread can take it at once.
      cv_.notify_all();
    };
  }

  void set_token(std::optional<std::string> token) {
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
  }
  void set_since(std::int64_t since) {
    std::lock_guard lock(mutex_);
    since_ = since;
  }

  // Waits until the newest status is `want`.
  bool reaches(Status want) {
    std::unique_lock lock(mutex_);
    // Only the newest status counts. One that is replaced before this thread wakes is missed, so a
    // test that looks for a passing status searches statuses() instead.
    return cv_.wait_for(lock, FakeRelay::kPatience, [&] { return !statuses_.empty() && statuses_.back() == want; });
  }
  std::vector<Status> statuses() {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  std::vector<Ran> ran() {
    std::lock_guard lock(mutex_);
    return ran_;
  }

  // Waits until the relay thread waits on the test clock.
  bool waiting() {
    // The patience runs on the real clock, since the test clock stands still until a test advances
    // it. On a timeout the recorded statuses are printed to show where the relay got stuck.
    const auto until = std::chrono::steady_clock::now() + FakeRelay::kPatience;
    while (time->armed() == 0) {
      if (std::chrono::steady_clock::now() > until) {
        for (const Status& s : statuses()) {
          std::fprintf(stderr, "status %d %s\n", static_cast<int>(s.cloud), s.error.value_or("-").c_str());
        }
        return false;
      }
      std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
  }
  // The wait under way lasts exactly `length`: it still waits one
  // millisecond before, and ends at it.
  void expect_wait(seconds length) {
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(waiting());
    // Taken before the clock moves, so that exactly one more timeout can be told from those of
    // earlier waits.
    const std::uint64_t ended = host->waits_timed_out.load();
    // For a wait of 64 s this moves 63,999 ms, and the last millisecond follows below. A wait that
    // is too short shows in the first step and one that is too long in the second.
    time->advance(length - milliseconds(1));
    // The run of the test clock marks the wait ended before advance returns;
    // the thread counts it when it wakes.
    const auto counted = [&](std::uint64_t n) {
      const auto until = std::chrono::steady_clock::now() + FakeRelay::kPatience;
      while (host->waits_timed_out.load() < n && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(milliseconds(1));
      }
      return host->waits_timed_out.load();
    };
    // Two signs that the wait still runs: its timer is armed and no new timeout was counted.
    EXPECT_EQ(time->armed(), 1u) << "the wait ended before " << length.count() << " s";
    EXPECT_EQ(host->waits_timed_out.load(), ended) << "the wait ended before " << length.count() << " s";
    time->advance(milliseconds(1));
    EXPECT_EQ(counted(ended + 1), ended + 1) << "the wait did not end at " << length.count() << " s";
  }

  // Every relay, call and queue thread has let the host go.
  ~Harness() {
    // The callbacks use the mutex and the fields of this object, so it must not go away while a
    // thread still holds the host. A count of 1 means that only the harness is left.
    const auto until = std::chrono::steady_clock::now() + FakeRelay::kPatience;
    while (host.use_count() > 1 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_EQ(host.use_count(), 1);
  }

  std::shared_ptr<fw::TestTime> time = std::make_shared<fw::TestTime>(1'760'000'000'000);
  std::shared_ptr<RelayHost> host;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string base_;
  // Tests start signed in unless they call set_token first.
  std::optional<std::string> token_ = "tok-123";
  std::int64_t since_ = 0;
  std::vector<Status> statuses_;
  std::vector<Ran> ran_;
};

nlohmann::json parsed(const std::optional<Event>& e) {
  // A missing or non-text event becomes JSON null, so a check on its "type" does not match
  // "hello". Text that is not JSON throws from parse.
  if (!e || e->kind != Event::Text) return nullptr;
  return nlohmann::json::parse(e->text);
}

TEST(RelayUrl, IsBuiltFromTheBaseUrl) {
  // Trailing slashes are dropped and the scheme is swapped, https for wss and http for ws. The
  // match is case-sensitive: "HTTPS" stays as it is, which a later test uses as an address that
  // cannot be reached.
  EXPECT_EQ(relay_url("https://api.example.com/v1/"), "wss://api.example.com/v1/agents/connect");
  EXPECT_EQ(relay_url("http://127.0.0.1:8080"), "ws://127.0.0.1:8080/agents/connect");
  EXPECT_EQ(relay_url("HTTPS://api.example.com//"), "HTTPS://api.example.com/agents/connect");
  EXPECT_EQ(relay_url(""), "/agents/connect");
}

TEST(RelayBackoff, DoublesUpTo300) {
  seconds wait(2);
  std::vector<long> waits;
  for (int i = 0; i < 11; ++i) {
    waits.push_back(wait.count());
    wait = relay_next_backoff(wait);
  }
  // The step after 256 would be 512 and is cut to 300, where it stays.
  EXPECT_EQ(waits, (std::vector<long>{2, 4, 8, 16, 32, 64, 128, 256, 300, 300, 300}));
  EXPECT_EQ(relay_next_backoff(seconds(300)), seconds(300));
}

TEST(Relay, ConnectsAnnouncesServesCallsAndKeepsAlive) {
  FakeRelay relay;
  // The extra slash must not show up in the request, whose target is checked to be
  // "/agents/connect".
  Harness h(relay.base_url() + "/");
  h.set_since(1'700'000'000'123);
  auto control = start_relay(h.host);

  // The opening request and the hello.
  const auto hello = parsed(relay.next_text());
  ASSERT_TRUE(relay.wait_requests(1));
  const auto request = relay.requests().at(0);
  EXPECT_EQ(request.target(), "/agents/connect");
  EXPECT_EQ(request[boost::beast::http::field::authorization], "Bearer tok-123");
  EXPECT_EQ(request[boost::beast::http::field::host], "127.0.0.1:" + std::to_string(relay.port()));
  EXPECT_EQ(hello["type"], "hello");
  EXPECT_EQ(hello["v"], 1);
  EXPECT_EQ(hello["app"], "0.2.2");
  EXPECT_EQ(hello["device"], (nlohmann::json{{"id", "device-1"}, {"name", "Test PC"}}));
  EXPECT_EQ(hello["since"], 1'700'000'000'123);
  EXPECT_EQ(hello["publicKey"], base64url_encode(h.host->public_key.data(), 32));
  // 32 bytes are ten groups of three, giving 40 symbols, and two more bytes, giving 3.
  EXPECT_EQ(hello["publicKey"].get<std::string>().size(), 43u);
  EXPECT_EQ(hello["tools"], nlohmann::json::parse(R"([{"name":"add_task","queueable":true}])"));
  // An open connection alone is not reported as connected; the status changes only once the
  // service names this PC's role.
  EXPECT_TRUE(h.reaches({RelayCloud::Connecting, std::nullopt}));

  // The service's role.
  ASSERT_TRUE(relay.send(R"({"type":"welcome","primary":false})"));
  EXPECT_TRUE(h.reaches({RelayCloud::Standby, std::nullopt}));
  ASSERT_TRUE(relay.send(R"({"primary":true,"type":"primary"})"));
  EXPECT_TRUE(h.reaches({RelayCloud::Connected, std::nullopt}));

  // Relayed calls: a bad message between them changes nothing.
  ASSERT_TRUE(relay.send("ping"));
  ASSERT_TRUE(relay.send(R"({"type":"call","id":"c1","tool":"add_task","args":{"title":"Milk"}})"));
  // The whole text can be compared because nlohmann::json writes object keys in sorted order.
  EXPECT_EQ(relay.next_text()->text, R"({"id":"c1","ok":true,"type":"result","value":{"id":"t1","title":"Milk"}})");
  // This call has no args and a tool name in the wrong case. The name reaches the runner
  // unchanged, and its refusal comes back as a result with "ok" false.
  ASSERT_TRUE(relay.send(R"({"type":"call","id":"c2","tool":"Add_task","agent":"Claude"})"));
  EXPECT_EQ(relay.next_text()->text,
            R"({"error":{"code":"invalidInput","message":"there is no tool Add_task"},"id":"c2","ok":false,"type":"result"})");

  // A sealed batch: one that opens, one sealed to another key, one tool that
  // may not be queued; answered in item order.
  SealKey other_secret{};
  // Any secret other than the device's will do; its public half seals the item that this PC must
  // fail to open.
  other_secret.fill(9);
  const SealKey other_public = agent_public_key(other_secret);
  const nlohmann::json batch = {
      {"type", "queued"},
      {"items",
       {{{"id", "q1"}, {"tool", "add_task"}, {"sealed", testing::seal_text(R"({"title":"Bread"})", h.host->public_key)}},
        {{"id", "q2"}, {"tool", "add_task"}, {"sealed", testing::seal_text(R"({"title":"X"})", other_public)}},
        {{"id", "q3"}, {"tool", "list_tasks"}, {"agent", ""}, {"sealed", testing::seal_text("{}", h.host->public_key)}}}}};
  ASSERT_TRUE(relay.send(batch.dump()));
  EXPECT_EQ(relay.next_text()->text, R"({"id":"q1","ok":true,"type":"ack","value":{"id":"t1","title":"Bread"}})");
  // The failed item is answered with an error of its own and does not stop the items after it.
  EXPECT_EQ(relay.next_text()->text,
            R"x({"error":{"code":"invalidInput","message":"couldn't read it on this PC (sealed to another key)"},"id":"q2","ok":false,"type":"ack"})x");
  EXPECT_EQ(relay.next_text()->text,
            R"({"error":{"code":"invalidInput","message":"that tool can't be queued"},"id":"q3","ok":false,"type":"ack"})");
  const auto ran = h.ran();
  // The runs are c1, c2 and q1. The unreadable q2 and the refused q3 got their answers without
  // reaching the runner.
  ASSERT_EQ(ran.size(), 3u);
  EXPECT_EQ(ran[0].source, RelaySource::Cloud);
  EXPECT_EQ(ran[0].agent, "Cloud agent");
  EXPECT_EQ(ran[1].agent, "Claude");
  EXPECT_TRUE(ran[1].args.is_null());
  EXPECT_EQ(ran[2].source, RelaySource::Queued);
  // The item named no agent, so the same default name is used as for the relayed call c1.
  EXPECT_EQ(ran[2].agent, "Cloud agent");
  EXPECT_EQ(ran[2].args, (nlohmann::json{{"title", "Bread"}}));

  // The keep-alive, on the test clock.
  EXPECT_EQ(relay.pending_events(), 0u);
  h.time->advance(seconds(30));
  auto ping = relay.next();
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->text, "ping");

  // A settings change sends the hello again on the same connection.
  h.set_since(42);
  // Wakes the relay thread, which asks for the announcement again and so picks up the 42.
  announce_relay_change(*control);
  const auto again = parsed(relay.next_text());
  EXPECT_EQ(again["type"], "hello");
  EXPECT_EQ(again["since"], 42);

  // "pong" counts as traffic; 80 s of silence after it ends the connection.
  ASSERT_TRUE(relay.send("pong"));
  ASSERT_TRUE(relay.send(R"({"type":"call","id":"c3","tool":"none"})"));  // read after the pong
  // The answer to c3 proves that the pong was read before the clock moves; otherwise the 80 s
  // could be counted from an earlier moment.
  ASSERT_EQ(parsed(relay.next_text())["id"], "c3");
  // 50 s after the pong the next ping is due, but the silence is still below 80 s, so the status
  // stays connected. The 30 s that follow complete the 80.
  h.time->advance(seconds(50));
  EXPECT_EQ(relay.next()->text, "ping");
  EXPECT_EQ(h.statuses().back(), (Status{RelayCloud::Connected, std::nullopt}));
  h.time->advance(seconds(30));
  const auto dropped = relay.next_text();
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->kind, Event::Dropped);

  // The settings change's wake-up also ends the wait after this connection
  // at once: it connects again without waiting.
  const auto second = relay.next_text();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->connection, 2);
  EXPECT_EQ(parsed(second)["type"], "hello");
  const auto seen = h.statuses();
  // Searched in the whole history, because the second connection has already put newer statuses
  // after it.
  EXPECT_NE(std::find(seen.begin(), seen.end(), Status{RelayCloud::Offline, "the connection went quiet"}), seen.end());
  // No timer is armed right after stop's precondition is met here: the relay is not waiting out a
  // back-off.
  EXPECT_EQ(h.time->armed(), 0u);

  // Switched off: bye, then a Close frame without a code; the status is off.
  stop_relay(*h.host, true);
  EXPECT_EQ(relay.next_text()->text, R"({"type":"bye"})");
  const auto close = relay.next();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->kind, Event::Close);
  EXPECT_EQ(close->close_code, -1);
  EXPECT_TRUE(h.reaches({RelayCloud::Off, std::nullopt}));
}

TEST(Relay, AtExitItClosesWithoutBye) {
  FakeRelay relay;
  Harness h(relay.base_url());
  auto control = start_relay(h.host);
  ASSERT_EQ(parsed(relay.next_text())["type"], "hello");
  stop_relay(*h.host, false);
  // Uses next() rather than next_text(), so the very first event after the stop has to be the
  // Close frame; a "bye" before it would fail the check.
  const auto close = relay.next();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->kind, Event::Close);
  EXPECT_TRUE(h.reaches({RelayCloud::Off, std::nullopt}));
}

TEST(Relay, FailuresBackOffAndRefusalsWait300) {
  // Every attempt is refused with 500, so each one ends in a wait that the test clock controls.
  FakeRelay relay([](const FakeRelay::Request&) { return FakeRelay::answer(500); });
  Harness h(relay.base_url());
  auto control = start_relay(h.host);

  for (long wait : {2, 4, 8, 16, 32}) {
    ASSERT_TRUE(h.waiting());
    // Read once the relay is waiting, because the status of a failed attempt is reported before
    // its wait starts.
    const auto last = h.statuses().back();
    EXPECT_EQ(last.cloud, RelayCloud::Offline);
    // rfind with position 0 tests only the start of the text; the detail after the bracket may
    // vary.
    EXPECT_EQ(last.error.value_or("").rfind("can't reach Tobri Galdrum (", 0), 0u) << *last.error;
    h.expect_wait(seconds(wait));
  }
  // The first attempt and one after each of the five waits make six; the sixth starts the 64 s
  // wait.
  ASSERT_TRUE(relay.wait_requests(6));

  // Changed while the 64 s wait is under way, so the seventh request is the first to get a 403.
  relay.set_rule([](const FakeRelay::Request&) { return FakeRelay::answer(403); });
  h.expect_wait(seconds(64));
  ASSERT_TRUE(relay.wait_requests(7));
  // Seeing this status first means the 403 was handled before the rule goes back to 500.
  EXPECT_TRUE(h.reaches({RelayCloud::Error, "Tobri Galdrum didn't accept this PC. Sign in again."}));
  relay.set_rule([](const FakeRelay::Request&) { return FakeRelay::answer(500); });
  h.expect_wait(seconds(300));
  ASSERT_TRUE(relay.wait_requests(8));
  // Without the refusal the wait after 64 would have been 128.
  h.expect_wait(seconds(300));  // the back-off became 300 with the refusal
  ASSERT_TRUE(relay.wait_requests(9));
  ASSERT_TRUE(h.waiting());

  stop_relay(*h.host, true);
  EXPECT_TRUE(h.reaches({RelayCloud::Off, std::nullopt}));
  // Still nine: stopping during a wait ends the thread without another attempt.
  EXPECT_EQ(relay.request_count(), 9u);
}

TEST(Relay, CloseFramesFromTheService) {
  struct Case {
    int code;
    std::string reason;
    Status status;
  };
  const Case cases[] = {
      {4001, "This PC was removed", {RelayCloud::Error, "This PC was removed"}},
      {4001, "", {RelayCloud::Error, "Sign in again."}},
      {1000, "", {RelayCloud::Offline, "closed by Tobri Galdrum"}},
      {1001, " going away ", {RelayCloud::Offline, "closed by Tobri Galdrum  going away"}},
  };
  for (const Case& c : cases) {
    // A new service and harness for each case, so every back-off starts again at 2 s.
    FakeRelay relay;
    Harness h(relay.base_url());
    auto control = start_relay(h.host);
    ASSERT_EQ(parsed(relay.next_text())["type"], "hello");
    ASSERT_TRUE(relay.close(c.code, c.reason));
    // The app answers with no Close frame of its own: it drops the connection.
    EXPECT_FALSE(relay.close_was_answered()) << c.code;
    const auto answer = relay.next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, Event::Dropped) << c.code << " " << answer->text;
    EXPECT_TRUE(h.reaches(c.status)) << c.code << " " << c.reason;
    // 4001 waits as long as a refused sign-in; an ordinary close takes the first back-off step.
    h.expect_wait(c.code == 4001 ? seconds(300) : seconds(2));
    stop_relay(*h.host, false);
    EXPECT_TRUE(h.reaches({RelayCloud::Off, std::nullopt}));
  }
}

TEST(Relay, TokenAndAddressProblems) {
  FakeRelay relay;
  {
    // Signed out: it asks again every 30 s and connects once there is a token.
    Harness h(relay.base_url());
    // Set before the relay starts, so the first attempt already finds no token.
    h.set_token(std::nullopt);
    auto control = start_relay(h.host);
    EXPECT_TRUE(h.reaches({RelayCloud::SignedOut, std::nullopt}));
    h.expect_wait(seconds(30));
    ASSERT_TRUE(h.waiting());  // asked again, still none
    // Set while the second 30 s wait runs; the relay notices it only when that wait ends and it
    // asks again.
    h.set_token("tok");
    h.expect_wait(seconds(30));
    ASSERT_EQ(parsed(relay.next_text())["type"], "hello");
    EXPECT_EQ(relay.requests().back()[boost::beast::http::field::authorization], "Bearer tok");
    stop_relay(*h.host, false);
    EXPECT_TRUE(h.reaches({RelayCloud::Off, std::nullopt}));
  }
  // Takes the Close of the signed-in connection out of the queue and confirms that it ended before
  // the cases below start.
  ASSERT_EQ(relay.next()->kind, Event::Close);
  struct Case {
    std::string base;
    std::optional<std::string> token;
    RelayCloud cloud;
    std::string error_start;
    seconds wait;
  };
  const Case cases[] = {
      {relay.base_url(), "line\nbreak", RelayCloud::Error, "Sign in again.", seconds(300)},
      {"HTTPS://127.0.0.1:" + std::to_string(relay.port()), "tok", RelayCloud::Offline, "can't reach Tobri Galdrum (",
       seconds(2)},
      {"http://", "tok", RelayCloud::Offline, "", seconds(2)},
  };
  for (const Case& c : cases) {
    Harness h(c.base);
    h.set_token(c.token);
    auto control = start_relay(h.host);
    ASSERT_TRUE(h.waiting());
    const Status last = h.statuses().back();
    EXPECT_EQ(last.cloud, c.cloud) << c.base;
    EXPECT_EQ(last.error.value_or("<none>").rfind(c.error_start, 0), 0u) << c.base << ": " << *last.error;
    h.expect_wait(c.wait);
    stop_relay(*h.host, false);
    EXPECT_TRUE(h.reaches({RelayCloud::Off, std::nullopt}));
  }
  // The one request came from the signed-in part above; no case in the table added another.
  EXPECT_EQ(relay.request_count(), 1u) << "nothing reached the network";
}

TEST(Relay, RedirectsKeepTheTokenForItsOwnOriginOnly) {
  // The second service answers on another port: another origin, and no name
  // to resolve.
  FakeRelay relay;
  FakeRelay other;
  const std::string elsewhere = "127.0.0.1:" + std::to_string(other.port());
  relay.set_rule([&](const FakeRelay::Request& r) -> std::optional<FakeRelay::Response> {
    // First a path on the same origin, then a full address on another port, so one attempt covers
    // both kinds of redirect.
    if (r.target() == "/agents/connect") return FakeRelay::answer(302, "/agents/moved");
    if (r.target() == "/agents/moved") return FakeRelay::answer(307, "ws://" + elsewhere + "/agents/other");
    return std::nullopt;
  });
  Harness h(relay.base_url());
  auto control = start_relay(h.host);
  ASSERT_EQ(parsed(other.next_text())["type"], "hello");
  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target(), "/agents/moved");
  // The relative redirect stayed on the same host and port, so the token goes along.
  EXPECT_EQ(requests[1][boost::beast::http::field::authorization], "Bearer tok-123");
  const auto moved = other.requests();
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].target(), "/agents/other");
  // Another port is another origin, so the header must be missing altogether, not just empty.
  EXPECT_EQ(moved[0].count(boost::beast::http::field::authorization), 0u);
  EXPECT_EQ(moved[0][boost::beast::http::field::host], elsewhere);
  stop_relay(*h.host, false);
  EXPECT_TRUE(h.reaches({RelayCloud::Off, std::nullopt}));
  ASSERT_EQ(other.next()->kind, Event::Close);

  // A fourth redirect ends the attempt.
  relay.set_rule([](const FakeRelay::Request&) { return FakeRelay::answer(302, "/agents/connect"); });
  Harness again(relay.base_url());
  control = start_relay(again.host);
  ASSERT_TRUE(again.waiting());
  EXPECT_EQ(again.statuses().back(), (Status{RelayCloud::Offline, "can't reach Tobri Galdrum (too many redirects)"}));
  // Two requests from the first part, then the opening one and three followed redirects; the
  // fourth redirect answer is not followed.
  EXPECT_EQ(relay.request_count(), 2u + 4u);
  stop_relay(*again.host, false);
  EXPECT_TRUE(again.reaches({RelayCloud::Off, std::nullopt}));
}

TEST(Relay, AnOlderThreadCannotOverwriteANewerOnesStatus) {
  Harness h("http://127.0.0.1:1");
  // Without a token the relay goes straight to its 30 s wait, so the address above is never
  // contacted.
  h.set_token(std::nullopt);
  auto older = std::make_shared<RelayControl>();
  // The slot decides whose statuses count: a thread whose control is not the one stored here must
  // report nothing.
  h.host->slot = std::make_shared<RelayControl>();  // a newer thread has started since
  std::thread thread([&] { run_relay(h.host, older); });
  ASSERT_TRUE(h.waiting());
  // The flag goes first, so the thread finds it set when wake_up() ends its wait.
  older->stop = true;
  older->wake_up();
  thread.join();
  // Neither its signed-out status nor the final off may have been recorded.
  EXPECT_TRUE(h.statuses().empty());

  // The same function, now run with the control in the slot, does report; this shows that the
  // silence above came from the slot and not from the setup.
  auto newest = h.host->slot;
  std::thread current([&] { run_relay(h.host, newest); });
  EXPECT_TRUE(h.reaches({RelayCloud::SignedOut, std::nullopt}));
  stop_relay(*h.host, false);
  current.join();
  EXPECT_EQ(h.statuses(), (std::vector<Status>{{RelayCloud::SignedOut, std::nullopt}, {RelayCloud::Off, std::nullopt}}));
}

TEST(Relay, AResultAfterItsConnectionEndedIsDropped) {
  FakeRelay relay;
  Harness h(relay.base_url());
  std::promise<void> release;
  // A shared future can be copied, which the callback needs to be stored and called more than
  // once.
  std::shared_future<void> released = release.get_future().share();
  // Replaced before start_relay, so no relay thread can be reading the callback while it is
  // assigned.
  h.host->run_tool = [released](RelaySource, const std::string&, const std::string&,
                         const nlohmann::json&) -> Expected<nlohmann::json, CommandError> {
    // Holds the call open until the test lets it finish, by which time its connection is gone.
    released.wait();
    return nlohmann::json("late");
  };
  auto control = start_relay(h.host);
  ASSERT_EQ(parsed(relay.next_text())["type"], "hello");
  ASSERT_TRUE(relay.send(R"({"type":"call","id":"slow","tool":"t"})"));
  relay.drop();
  ASSERT_EQ(relay.next()->kind, Event::Dropped);
  h.expect_wait(seconds(2));
  // Index 0 is the connecting status of the first attempt. The newest entry cannot be used, since
  // the second attempt may have reported already.
  EXPECT_EQ(h.statuses().at(1).cloud, RelayCloud::Offline);
  ASSERT_EQ(parsed(relay.next_text())["type"], "hello");
  // Released only after the second hello, so a result sent to the wrong connection would have
  // somewhere to go and could be seen.
  release.set_value();
  // The next thing on the new connection is the keep-alive, not the result.
  h.time->advance(seconds(30));
  const auto next = relay.next();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->text, "ping");
  stop_relay(*h.host, false);
  EXPECT_TRUE(h.reaches({RelayCloud::Off, std::nullopt}));
}

}  // namespace
}  // namespace tobri::desktop
