// The network proxy: the request and URL policy,
// and requests through the resolver seam to TLS servers on loopback
// addresses whose certificate a test CA signed for the allowed names (the
// connection goes to the addresses the proxy checked; the seam maps each to a
// loopback address, all on the test servers' port).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "desktop/plugins/fetch_proxy.h"
#include "framework/asio_runtime.h"
#include "framework/testing/log_capture.h"
#include "net/testing/local_server.h"
#include "net/testing/refusing_port.h"
#include "net/testing/silent_server.h"
#include "net/testing/test_ca.h"
#include "net/testing/trust.h"

namespace tobri::desktop {
namespace {

namespace ip = boost::asio::ip;
using net::testing::LocalServer;

class NetProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tobri-proxy-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    ca_file_ = (dir_ / "ca.pem").string();
    std::ofstream(ca_file_) << ca_.cert_pem();
    server_.emplace(
        [this](const net::testing::HttpRequest& r) { return route(r); },
        ca_.issue({"DNS:api.example.com", "DNS:cdn.example.com", "DNS:inside.example.com", "DNS:xn--bcher-kva.example.com"}));
    network_.resolve = [](boost::asio::any_io_executor, const std::string& host, std::function<void(Addresses)> done) {
      if (host == "inside.example.com") return done(std::vector<ip::address>{ip::make_address("10.0.0.5"), ip::make_address("::ffff:192.168.1.1")});
      if (host == "cdn.example.com") return done(std::vector<ip::address>{ip::make_address("10.0.0.5"), ip::make_address("93.184.216.35")});
      if (host == "api.example.com") return done(std::vector<ip::address>{ip::make_address("93.184.216.34")});
      if (host == "xn--bcher-kva.example.com") return done(std::vector<ip::address>{ip::make_address("93.184.216.36")});
      done(unexpected(std::string("Name or service not known")));
    };
    network_.reach = [this](const ip::address& a) {
      reached_.push_back(a.to_string());
      return ip::make_address("127.0.0.1");
    };
    network_.port = static_cast<uint16_t>(server_->port());
    network_.client = [this](net::ClientOptions o) {
      return net::testing::TestTrust::trusting(net::HttpClient(std::move(o)), ca_file_);
    };
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  net::testing::HttpResponse route(const net::testing::HttpRequest& r) {
    const std::string target(r.target());
    auto method = std::string(r.method_string());
    if (target == "/hello") {
      auto a = LocalServer::answer(200, "hello", {{"Content-Type", "text/plain"}, {"Set-Cookie", "a=1"}});
      a.insert("Link", "<one>");
      a.insert("Link", "<two>");
      return a;
    }
    if (target == "/echo") {
      return LocalServer::answer(200, method + ":" + r.body() + ":" + std::string(r[boost::beast::http::field::user_agent]) + ":" +
                                          std::string(r["x-api-key"]));
    }
    if (target.starts_with("/echo-target")) return LocalServer::answer(200, target);
    if (target == "/found") return LocalServer::answer(302, "", {{"Location", "/echo"}});
    if (target == "/rel/a/b") return LocalServer::answer(302, "", {{"Location", "..\\../echo-target/%2e/x/%2E%2e/y?q=a b"}});
    if (target == "/tab") return LocalServer::answer(302, "", {{"Location", "/echo-\ttarget/t"}});
    if (target == "/slashes") return LocalServer::answer(302, "", {{"Location", "\\\\CDN.example.com\\echo-target"}});
    if (target == "/temporary") return LocalServer::answer(307, "", {{"Location", "/echo"}});
    if (target == "/other") return LocalServer::answer(303, "", {{"Location", "https://cdn.example.com/echo"}});
    if (target == "/to-http") return LocalServer::answer(302, "", {{"Location", "http://api.example.com/echo"}});
    if (target == "/to-outside") return LocalServer::answer(302, "", {{"Location", "https://evil.example.org/"}});
    if (target == "/no-location") return LocalServer::answer(301, "");
    if (target.starts_with("/hop")) {
      const int n = std::stoi(target.substr(4));
      if (n == 4) return LocalServer::answer(200, "end");
      return LocalServer::answer(302, "", {{"Location", "hop" + std::to_string(n + 1)}});
    }
    if (target == "/binary") return LocalServer::answer(200, std::string("\x89PNG\r\n\x1a\n", 8));
    if (target == "/big") return LocalServer::answer(200, std::string(6 * 1024 * 1024, 'x'));
    if (target == "/missing") return LocalServer::answer(404, "no");
    return LocalServer::answer(500, "unexpected");
  }

  Expected<FetchResponse, CommandError> fetch(const std::string& url, std::optional<std::string> method = std::nullopt,
                                              std::optional<std::string> body = std::nullopt,
                                              std::map<std::string, std::string> headers = {}) {
    FetchRequest r{url, std::move(method), std::move(headers), std::move(body)};
    return run(run_net_fetch(*runtime_, network_, r, {"api.example.com", "*.example.com"}, "TobriGaldrum-Plugin/dev.a"));
  }
  // Runs a fetch on the runtime and waits for its answer.
  Expected<FetchResponse, CommandError> run(fw::Task<Expected<FetchResponse, CommandError>> fetching) {
    return start(std::move(fetching)).get();
  }
  std::future<Expected<FetchResponse, CommandError>> start(fw::Task<Expected<FetchResponse, CommandError>> fetching) {
    auto done = std::make_shared<std::promise<Expected<FetchResponse, CommandError>>>();
    auto answered = done->get_future();
    boost::asio::co_spawn(runtime_->executor(), deliver(std::move(fetching), done), boost::asio::detached);
    return answered;
  }
  static fw::Task<void> deliver(fw::Task<Expected<FetchResponse, CommandError>> fetching,
                                std::shared_ptr<std::promise<Expected<FetchResponse, CommandError>>> done) {
    auto answer = co_await std::move(fetching);
    done->set_value(std::move(answer));
  }
  std::string refusal(const std::string& url, std::optional<std::string> method = std::nullopt,
                      std::optional<std::string> body = std::nullopt, std::map<std::string, std::string> headers = {}) {
    auto r = fetch(url, std::move(method), std::move(body), std::move(headers));
    EXPECT_FALSE(r) << url;
    return r ? "" : r.error().message;
  }

  // Work on the blocking pool, as a store command hands it there: its answer
  // once a pool thread has run it.
  std::future<int> on_the_pool() {
    auto done = std::make_shared<std::promise<int>>();
    auto answered = done->get_future();
    boost::asio::co_spawn(runtime_->executor(), pool_work(*runtime_, done), boost::asio::detached);
    return answered;
  }
  static fw::Task<void> pool_work(fw::Runtime& runtime, std::shared_ptr<std::promise<int>> done) {
    auto work = runtime.run_blocking([] { return 7; });
    done->set_value(co_await std::move(work));
  }
  // Fetches go to `silent` in place of the TLS server.
  void reach(const net::testing::SilentServer& silent) {
    network_.reach = [](const ip::address&) { return ip::make_address("127.0.0.1"); };
    network_.port = static_cast<uint16_t>(silent.port());
  }

  static FetchResponse got(const Expected<FetchResponse, CommandError>& r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? *r : FetchResponse{};
  }

  // The fetch's time limit runs on a test clock that only the tests move.
  std::shared_ptr<fw::TestTime> time_ = std::make_shared<fw::TestTime>(1'700'000'000'000);
  std::unique_ptr<fw::AsioRuntime> runtime_ = fw::AsioRuntime::with_default_sizes(time_);
  net::testing::TestCa ca_;
  std::filesystem::path dir_;
  std::string ca_file_;
  std::optional<LocalServer> server_;
  FetchNetwork network_;
  std::vector<std::string> reached_;
};

TEST_F(NetProxy, RefusesWhatThePolicyRefusesBeforeSendingAnything) {
  const std::string ok = "https://api.example.com/echo";
  std::map<std::string, std::string> many;
  for (int i = 0; i < 31; ++i) many["x-h" + std::to_string(i)] = "v";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {refusal(ok, "OPTIONS"), "method OPTIONS isn't allowed"},
      {refusal(ok, ""), "method  isn't allowed"},
      {refusal(ok, std::nullopt, std::nullopt, many), "too many headers"},
      {refusal(ok, std::nullopt, std::nullopt, {{"Cookie", "a"}}), "header Cookie isn't allowed"},
      {refusal(ok, std::nullopt, std::nullopt, {{"proxy-", "a"}}), "header proxy- isn't allowed"},
      {refusal(ok, std::nullopt, std::nullopt, {{"X-Forwarded-For", "a"}, {"A_b", "c"}}), "header A_b isn't allowed"},
      {refusal(ok, std::nullopt, std::nullopt, {{"x-a", std::string(8193, 'v')}}), "header x-a has a bad value"},
      {refusal(ok, std::nullopt, std::nullopt, {{"x-a", "a\nb"}}), "header x-a has a bad value"},
      {refusal(ok, "GET", ""), "GET can't have a body"},
      {refusal(ok, "POST", std::string(1'048'577, 'b')), "the request body is too large (1 MB max)"},
      {refusal("not a url"), "not a URL: not a url"},
      {refusal("http://api.example.com/"), "only https URLs"},
      {refusal("https://me@api.example.com/"), "no credentials in URLs"},
      {refusal("https://:pw@api.example.com/"), "no credentials in URLs"},
      {refusal("https://127.0.0.1/"), "IP addresses aren't allowed"},
      {refusal("https://[::1]/"), "IP addresses aren't allowed"},
      {refusal("https://api.example.com:8443/"), "only the default https port"},
      {refusal("https://example.com/"), "example.com isn't in this plugin's network.domains"},
      {refusal("https://API.EXAMPLE.ORG/"), "api.example.org isn't in this plugin's network.domains"},
      {refusal("https://B\u00dcCHER.example.org/"), "xn--bcher-kva.example.org isn't in this plugin's network.domains"},
      {refusal("https://0x7f.1/"), "IP addresses aren't allowed"},
      {refusal("https://2130706433/"), "IP addresses aren't allowed"},
      {refusal("https://[0:0::ffff:7f00:1]/"), "IP addresses aren't allowed"},
      {refusal("https://api.example.com:443abc/"), "not a URL: https://api.example.com:443abc/"},
      {refusal("https://api.exa mple.com/"), "not a URL: https://api.exa mple.com/"},
      // A value the HTTP layer cannot send is refused when the request is
      // built, after the URL's checks.
      {refusal(ok, std::nullopt, std::nullopt, {{"x-a", "a\x01b"}}), "failed to parse header value"},
      {refusal("http://api.example.com/", std::nullopt, std::nullopt, {{"x-a", "a\x01b"}}), "only https URLs"},
      {refusal("https://example.com/", std::nullopt, std::nullopt, {{"x-a", "\x7f"}}), "example.com isn't in this plugin's network.domains"},
      {refusal("not a url", std::nullopt, std::nullopt, {{"x-a", "a\x01b"}}), "not a URL: not a url"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
  EXPECT_TRUE(server_->seen().empty());
  EXPECT_EQ(fetch(ok, std::nullopt, std::nullopt, many).error().kind, CommandErrorKind::InvalidInput);
}

TEST_F(NetProxy, FetchesFromThePinnedPublicAddressAndShapesTheAnswer) {
  auto hello = fetch("https://API.example.com:443/hello");
  ASSERT_TRUE(hello) << hello.error().message;
  EXPECT_EQ(write_fetch_answer(*hello).dump(),
            R"({"body":"hello","encoding":"text","headers":{"connection":"close","content-length":"5","content-type":"text/plain","link":"<two>"},)"
            R"("status":200,"url":"https://api.example.com/hello"})");
  EXPECT_EQ(reached_, (std::vector<std::string>{"93.184.216.34"}));

  auto post = fetch("https://api.example.com/echo", "post", "data", {{"X-Api-Key", "k"}});
  ASSERT_TRUE(post);
  EXPECT_EQ(post->body, "POST:data:TobriGaldrum-Plugin/dev.a:k");
  auto deleted = fetch("https://api.example.com/echo", "DELETE", "gone");
  EXPECT_EQ(deleted->body, "DELETE:gone:TobriGaldrum-Plugin/dev.a:");
  EXPECT_EQ(fetch("https://api.example.com/missing")->status, 404);
  auto binary = fetch("https://api.example.com/binary");
  EXPECT_EQ(binary->encoding, "base64");
  EXPECT_EQ(binary->body, "iVBORw0KGgo=");
  EXPECT_EQ(refusal("https://api.example.com/big"), "the response is too large (5 MB max)");

  // Only the public one of the name's addresses is reached.
  reached_.clear();
  ASSERT_TRUE(fetch("https://cdn.example.com/hello"));
  EXPECT_EQ(reached_, (std::vector<std::string>{"93.184.216.35"}));
  const auto inside = fetch("https://inside.example.com/hello");
  EXPECT_EQ(inside.error().message, "host not found");
  EXPECT_EQ(inside.error().kind, CommandErrorKind::InvalidState);
  EXPECT_EQ(refusal("https://nowhere.example.com/"), "the request failed");
}

// The client gets every public address of the name, in the name's order: one
// that refuses gives way to the next, a private one is never dialled, and a
// name with no public address is logged as the request names it.
TEST_F(NetProxy, EveryPublicAddressIsTriedInTurnAndNoPrivateOne) {
  const auto port = static_cast<unsigned short>(server_->port());
  const ip::address serving = ip::make_address("127.0.0.1");
  const ip::address refusing = ip::make_address("127.0.0.2");
  const ip::address elsewhere = ip::make_address("127.0.0.3");
  const net::testing::RefusingPort dead({refusing, port});
  // Any connection here is to an address the proxy should not have dialled.
  net::testing::SilentServer witness({elsewhere, port});
  const ip::address dead_public = ip::make_address("93.184.216.40");
  const ip::address live_public = ip::make_address("93.184.216.41");
  network_.reach = [&](const ip::address& a) {
    return a == dead_public ? refusing : a == live_public ? serving : elsewhere;
  };
  const auto inner = network_.resolve;
  network_.resolve = [&, inner](boost::asio::any_io_executor e, const std::string& host, std::function<void(Addresses)> done) {
    if (host == "api.example.com") return done(std::vector<ip::address>{dead_public, live_public});
    if (host == "cdn.example.com") return done(std::vector<ip::address>{ip::make_address("10.0.0.5"), dead_public, live_public});
    inner(std::move(e), host, std::move(done));
  };
  const struct {
    const char* url;
    const char* answer;   // the body, or the failure's text
    const char* warning;  // the WARN line, when one is written
  } rows[] = {
      {"https://api.example.com/echo-target/a", "/echo-target/a", nullptr},
      {"https://cdn.example.com/echo-target/b", "/echo-target/b", nullptr},
      {"https://inside.example.com/hello?q=1#part", "host not found",
       "plugin fetch: https://inside.example.com/hello?q=1 resolves only to private addresses"},
  };
  fw::testing::LogCapture log;
  for (const auto& row : rows) {
    const auto r = fetch(row.url);
    EXPECT_EQ(r ? r->body : r.error().message, row.answer) << row.url;
    if (row.warning) {
      EXPECT_TRUE(log.has("tobri_desktop_lib::plugins::net", "WARN", row.warning)) << log.text();
    }
  }
  EXPECT_EQ(server_->seen().size(), 2u);
  EXPECT_EQ(witness.accepted(), 0u);
}

TEST_F(NetProxy, FollowsAtMostThreeRedirectsEachCheckedAgain) {
  auto found = fetch("https://api.example.com/found", "POST", "data", {{"X-Api-Key", "k"}});
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->body, "GET::TobriGaldrum-Plugin/dev.a:k");
  EXPECT_EQ(found->url, "https://api.example.com/echo");
  EXPECT_EQ(got(fetch("https://api.example.com/temporary", "POST", "data")).body, "POST:data:TobriGaldrum-Plugin/dev.a:");
  const FetchResponse other = got(fetch("https://api.example.com/other", "PUT", "data"));
  EXPECT_EQ(other.body, "GET::TobriGaldrum-Plugin/dev.a:");
  EXPECT_EQ(other.url, "https://cdn.example.com/echo");
  EXPECT_EQ(got(fetch("https://api.example.com/hop1")).body, "end");  // hop1 -> hop4: three redirects
  EXPECT_EQ(refusal("https://api.example.com/hop0"), "too many redirects");
  EXPECT_EQ(refusal("https://api.example.com/to-http"), "only https URLs");
  EXPECT_EQ(refusal("https://api.example.com/to-outside"), "evil.example.org isn't in this plugin's network.domains");
  EXPECT_EQ(refusal("https://api.example.com/no-location"), "a redirect without a location");
}

// URLs and redirect targets are read as a browser reads them: the request
// goes to the text the parser writes back, and the answer reports that text.
TEST_F(NetProxy, ReadsUrlsAndRedirectTargetsAsABrowserDoes) {
  const struct {
    const char* url;
    const char* target;    // as the server saw it
    const char* answered;  // the answer's url
  } cases[] = {
      {"https://api.example.com/echo-target/a b", "/echo-target/a%20b", "https://api.example.com/echo-target/a%20b"},
      {" https://API.Example.COM:0443\\echo-target\\x\\..\\y?q=\"1\"#f\n", "/echo-target/y?q=%221%22",
       "https://api.example.com/echo-target/y?q=%221%22#f"},
      {"https://b\u00fccher.example.com/echo-target", "/echo-target", "https://xn--bcher-kva.example.com/echo-target"},
      // Relative targets with dot segments, backslashes and a tab inside.
      {"https://api.example.com/rel/a/b", "/echo-target/y?q=a%20b", "https://api.example.com/echo-target/y?q=a%20b"},
      {"https://api.example.com/tab", "/echo-target/t", "https://api.example.com/echo-target/t"},
      {"https://api.example.com/slashes", "/echo-target", "https://cdn.example.com/echo-target"},
  };
  for (const auto& c : cases) {
    const auto r = fetch(c.url);
    if (!r) {
      ADD_FAILURE() << c.url << ": " << r.error().message;
      continue;
    }
    EXPECT_EQ(r->body, c.target) << c.url;
    EXPECT_EQ(r->url, c.answered) << c.url;
  }
}

// Each request has its own 10 s on the app's clock, its name lookup
// included: a lookup that never ends ends the fetch as timed out when the
// time is up, and its late answer changes nothing; a fetch with three
// redirects may take four times nearly 10 s.
TEST_F(NetProxy, EachRequestHasItsOwnTenSecondsItsLookupIncluded) {
  struct Lookups {
    std::mutex mutex;
    std::condition_variable heard;
    std::vector<std::pair<std::string, std::function<void(Addresses)>>> held;
  };
  auto lookups = std::make_shared<Lookups>();
  network_.resolve = [lookups](boost::asio::any_io_executor, const std::string& host, std::function<void(Addresses)> done) {
    {
      std::lock_guard lock(lookups->mutex);
      lookups->held.emplace_back(host, std::move(done));
    }
    lookups->heard.notify_all();
  };
  // A bound that only a broken proxy reaches; nothing is measured against it.
  constexpr std::chrono::seconds kGuard{20};
  auto heard = [&](size_t n) {
    std::unique_lock lock(lookups->mutex);
    return lookups->heard.wait_for(lock, kGuard, [&] { return lookups->held.size() >= n; });
  };
  auto answer_lookup = [&](size_t n, const char* address) {
    std::function<void(Addresses)> done;
    {
      std::lock_guard lock(lookups->mutex);
      done = lookups->held.at(n).second;
    }
    done(std::vector<ip::address>{ip::make_address(address)});
  };
  auto ended = [&](std::future<Expected<FetchResponse, CommandError>>& f) {
    if (f.wait_for(kGuard) != std::future_status::ready) {
      ADD_FAILURE() << "the fetch did not end when its time was up";
      time_->advance(std::chrono::milliseconds(10'000));
    }
    return f.get();
  };
  const std::vector<std::string> domains = {"api.example.com", "*.example.com"};

  auto hung = start(run_net_fetch(*runtime_, network_, {"https://api.example.com/hello", {}, {}, {}}, domains, "a"));
  ASSERT_TRUE(heard(1));
  time_->advance(std::chrono::milliseconds(9'999));
  EXPECT_NE(hung.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  time_->advance(std::chrono::milliseconds(1));
  const auto timed_out = ended(hung);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind, CommandErrorKind::InvalidState);
  EXPECT_EQ(timed_out.error().message, "timed out");
  answer_lookup(0, "93.184.216.34");
  EXPECT_TRUE(server_->seen().empty());

  // hop1 -> hop2 -> hop3 -> hop4: four requests, each lookup answered after
  // 5 s, 20 s in all; each transfer has the 5 s its request has left.
  auto redirected = start(run_net_fetch(*runtime_, network_, {"https://api.example.com/hop1", {}, {}, {}}, domains, "a"));
  for (size_t lookup = 1; lookup <= 4; ++lookup) {
    ASSERT_TRUE(heard(lookup + 1)) << "lookup " << lookup;
    time_->advance(std::chrono::milliseconds(5'000));
    answer_lookup(lookup, "93.184.216.34");
  }
  ASSERT_EQ(redirected.wait_for(kGuard), std::future_status::ready);
  const auto slow = redirected.get();
  ASSERT_TRUE(slow) << slow.error().message;
  EXPECT_EQ(slow->body, "end");
  EXPECT_EQ(server_->seen().size(), 4u);

  // The last request's lookup still has its whole 10 s after a redirect.
  auto late_lookup = start(run_net_fetch(*runtime_, network_, {"https://api.example.com/other", {}, {}, {}}, domains, "a"));
  ASSERT_TRUE(heard(6));
  time_->advance(std::chrono::milliseconds(5'000));
  answer_lookup(5, "93.184.216.34");
  ASSERT_TRUE(heard(7));
  EXPECT_EQ(lookups->held[6].first, "cdn.example.com");
  time_->advance(std::chrono::milliseconds(9'999));
  EXPECT_NE(late_lookup.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  time_->advance(std::chrono::milliseconds(1));
  const auto late = ended(late_lookup);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "timed out");
  EXPECT_EQ(server_->seen().size(), 5u);
}

// A bound that only a broken proxy reaches; nothing is measured against it.
constexpr std::chrono::seconds kBound{20};

bool is_open(std::future<Expected<FetchResponse, CommandError>>& f) {
  return f.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

// A transfer that waits holds no thread: more fetches than the blocking pool
// has threads wait on a server that accepts and never answers, work handed
// to the pool meanwhile runs while every fetch is still open, and the
// fetches end when the server lets go.
TEST_F(NetProxy, WaitingTransfersLeaveTheBlockingPoolFree) {
  net::testing::SilentServer silent;
  reach(silent);
  constexpr size_t kFetches = fw::AsioRuntime::kBlockingThreads + 4;
  std::vector<std::future<Expected<FetchResponse, CommandError>>> fetches;
  for (size_t i = 0; i < kFetches; ++i) {
    fetches.push_back(start(run_net_fetch(*runtime_, network_, {"https://api.example.com/hello", {}, {}, {}},
                                          {"api.example.com"}, "a")));
  }
  ASSERT_TRUE(silent.wait_accepted(kFetches, kBound)) << silent.accepted();
  auto pool = on_the_pool();
  ASSERT_EQ(pool.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(pool.get(), 7);
  for (auto& f : fetches) EXPECT_TRUE(is_open(f));

  silent.let_go();
  for (auto& f : fetches) {
    ASSERT_EQ(f.wait_for(kBound), std::future_status::ready);
    const auto failed = f.get();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "the request failed");
  }
}

// The 10 s on the app's clock end a transfer that waits, as they end a
// lookup: the fetch ends "timed out" and its connection closes.
TEST_F(NetProxy, TheTenSecondsEndAWaitingTransfer) {
  net::testing::SilentServer silent;
  reach(silent);
  auto waiting = start(run_net_fetch(*runtime_, network_, {"https://api.example.com/hello", {}, {}, {}},
                                     {"api.example.com"}, "a"));
  ASSERT_TRUE(silent.wait_accepted(1, kBound));
  time_->advance(std::chrono::milliseconds(9'999));
  EXPECT_TRUE(is_open(waiting));
  time_->advance(std::chrono::milliseconds(1));
  ASSERT_EQ(waiting.wait_for(kBound), std::future_status::ready);
  const auto timed_out = waiting.get();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().message, "timed out");
  EXPECT_TRUE(silent.wait_closed_by_client(1, kBound));
}

// The runtime's end (the app quitting) ends the transfers still waiting:
// each connection closes.
TEST_F(NetProxy, TheRuntimesEndClosesWaitingTransfers) {
  net::testing::SilentServer silent;
  reach(silent);
  // Something each waiting fetch holds, to see that the fetches themselves
  // are let go with the runtime, not only their connections.
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> watched = held;
  network_.client = [held = std::move(held), client = network_.client](net::ClientOptions o) {
    return client(std::move(o));
  };
  std::vector<std::future<Expected<FetchResponse, CommandError>>> fetches;
  for (int i = 0; i < 3; ++i) {
    fetches.push_back(start(run_net_fetch(*runtime_, network_, {"https://api.example.com/hello", {}, {}, {}},
                                          {"api.example.com"}, "a")));
  }
  ASSERT_TRUE(silent.wait_accepted(3, kBound));
  network_.client = nullptr;
  runtime_->shutdown();
  EXPECT_TRUE(silent.wait_closed_by_client(3, kBound)) << silent.closed_by_client();
  EXPECT_TRUE(watched.expired()) << "a waiting fetch outlived the runtime";
}

}  // namespace
}  // namespace tobri::desktop
