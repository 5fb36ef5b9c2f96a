// The HTTP client against servers on 127.0.0.1: answers of every status,
// the time limit, the body cap, redirects refused or followed as asked, no
// proxy taken from the environment, and TLS against a CA made in the test;
// each rule for the blocking send and for the asynchronous one alike. Then
// what only the asynchronous one has: requests waiting at once on one
// thread, and their end when cancelled or when their io_context goes. Last,
// the end of the process, which ends every request under way at once.
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include "net/testing/local_server.h"
#include "net/testing/refusing_port.h"
#include "net/testing/silent_server.h"
#include "net/testing/trust.h"

namespace tobri::net {
namespace {

using testing::HttpRequest;
using testing::HttpResponse;
using testing::LocalServer;
using namespace std::chrono_literals;

HttpResponse routes(const HttpRequest& r) {
  const std::string target(r.target());
  if (target == "/missing") return LocalServer::answer(404, "{\"message\":\"no such thing\"}");
  if (target == "/big") return LocalServer::answer(200, std::string(2000, 'x'));
  if (target == "/hop") return LocalServer::answer(302, "", {{"Location", "/final"}});
  if (target == "/loop") return LocalServer::answer(302, "", {{"Location", "/loop"}});
  if (target == "/final") return LocalServer::answer(200, "arrived");
  if (target == "/headers") {
    auto a = LocalServer::answer(200, "");
    for (int i = 0; i < 9; ++i) a.insert("X-Filler-" + std::to_string(i), std::string(8000, 'h'));
    return a;
  }
  return LocalServer::answer(200, "hello", {{"Content-Type", "text/plain"}});
}

HttpClient client(ClientOptions o = {}) {
  if (o.user_agent.empty()) o.user_agent = "TobriGaldrum/0.2.2";
  return HttpClient(std::move(o));
}

// An io_context run by `threads` threads until it is let go.
class Loop {
 public:
  explicit Loop(int threads = 2) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~Loop() { stop(); }
  boost::asio::any_io_executor executor() { return io_.get_executor(); }
  // Lets the threads end once nothing is under way.
  void finish() {
    work_.reset();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }
  // Ends the threads at once, whatever is under way.
  void stop() {
    io_.stop();
    finish();
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_.get_executor()};
  std::vector<std::thread> threads_;
};

enum class Sent { Blocking, Async };

// The rules below hold for both sends: the blocking one, and start() on an
// io_context of two threads, waited for.
class HttpClientRules : public ::testing::TestWithParam<Sent> {
 protected:
  Result send(const HttpClient& c, const Request& r) {
    if (GetParam() == Sent::Blocking) return c.send(r);
    Loop loop;
    std::promise<Result> answered;
    auto answer = answered.get_future();
    c.start(loop.executor(), r, [&answered](Result result) { answered.set_value(std::move(result)); });
    Result out = answer.get();
    loop.finish();
    return out;
  }
  Result get(const HttpClient& c, std::string url) {
    Request r;
    r.url = std::move(url);
    return send(c, r);
  }
};

INSTANTIATE_TEST_SUITE_P(Sends, HttpClientRules, ::testing::Values(Sent::Blocking, Sent::Async),
                         [](const ::testing::TestParamInfo<Sent>& info) {
                           return info.param == Sent::Blocking ? "Blocking" : "Async";
                         });

TEST_P(HttpClientRules, EveryStatusIsAnAnswerWithItsBodyAndHeaders) {
  LocalServer server(routes);
  auto ok = get(client(), server.url("/"));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "hello");
  EXPECT_EQ(ok->header("content-type"), "text/plain");

  Request post;
  post.method = "POST";
  post.url = server.url("/missing");
  post.body = "{}";
  post.headers = {{"Content-Type", "application/json"}};
  auto missing = send(client(), post);
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "{\"message\":\"no such thing\"}");

  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].user_agent, "TobriGaldrum/0.2.2");
  EXPECT_EQ(seen[1].method, "POST");
}

TEST_P(HttpClientRules, RedirectsAreRefusedOrFollowedAsAsked) {
  LocalServer server(routes);
  // The client's policy: none. The 302 is the answer.
  auto refused = get(client(), server.url("/hop"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 302);
  EXPECT_EQ(refused->header("Location"), "/final");

  // A call that allows them.
  Request follow{.url = server.url("/hop"), .max_redirects = 3};
  auto followed = send(client(), follow);
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "arrived");
  EXPECT_EQ(followed->url, server.url("/final"));

  Request loop{.url = server.url("/loop"), .max_redirects = 2};
  auto looped = send(client(), loop);
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().kind, FailureKind::TooManyRedirects);
  // /hop; /hop and /final; /loop and the two redirects allowed, the third not sent.
  EXPECT_EQ(server.seen().size(), 1u + 2u + 3u);
}

TEST_P(HttpClientRules, TheBodyCapEndsTheTransfer) {
  LocalServer server(routes);
  struct Case {
    std::size_t cap;
    bool ok;
  };
  for (const Case& c : {Case{1999, false}, Case{2000, true}}) {
    Request r{.url = server.url("/big"), .max_body = c.cap};
    auto answer = send(client(), r);
    EXPECT_EQ(bool(answer), c.ok) << c.cap;
    if (answer) {
      EXPECT_EQ(answer->body.size(), 2000u);
    } else {
      EXPECT_EQ(answer.error().kind, FailureKind::TooLarge) << answer.error().message;
    }
  }
}

TEST_P(HttpClientRules, TheHeaderCapEndsTheTransfer) {
  LocalServer server(routes);
  auto answer = get(client(), server.url("/headers"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, FailureKind::TooLarge) << answer.error().message;
}

// A name is looked up (libcurl's resolver, which the asynchronous send
// watches too), and each of its addresses tried.
TEST_P(HttpClientRules, ANameIsLookedUp) {
  LocalServer server(routes);
  auto answer = get(client(), "http://localhost:" + std::to_string(server.port()) + "/");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->body, "hello");
}

// connect_to pins the connection; the request still names its own host.
TEST_P(HttpClientRules, ConnectToPinsTheConnection) {
  LocalServer server(routes);
  Request r{.url = "http://pinned.invalid/"};
  r.connect_to.push_back("pinned.invalid:80:127.0.0.1:" + std::to_string(server.port()));
  auto answer = send(client(), r);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->body, "hello");
  ASSERT_EQ(server.seen().size(), 1u);
  EXPECT_EQ(server.seen()[0].host, "pinned.invalid");
}

// resolve hands a name several addresses: one that refuses gives way to the
// next, in their order, and the request still names its own host.
TEST_P(HttpClientRules, ResolveHandsANameSeveralAddressesTriedInTurn) {
  namespace ip = boost::asio::ip;
  LocalServer server(routes);
  const testing::RefusingPort refusing({ip::make_address("127.0.0.2"), static_cast<unsigned short>(server.port())});
  const std::string port = std::to_string(server.port());
  Request r{.url = "http://pinned.invalid:" + port + "/"};
  r.resolve.push_back("pinned.invalid:" + port + ":127.0.0.2,127.0.0.1");
  auto answer = send(client(), r);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->body, "hello");
  ASSERT_EQ(server.seen().size(), 1u);
  EXPECT_EQ(server.seen()[0].host, "pinned.invalid:" + port);
}

// A body handed on as it comes is not kept: each chunk goes to the caller,
// the cap still ends the transfer, and a chunk the caller cannot take ends
// it too.
TEST_P(HttpClientRules, ABodyHandedOnAsItComesIsNotKept) {
  LocalServer server(routes);
  std::string taken;
  Request r{.url = server.url("/big"), .max_body = 2000};
  r.on_body = [&](std::string_view chunk) {
    taken += chunk;
    return true;
  };
  auto answer = send(client(), r);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "");
  EXPECT_EQ(taken, std::string(2000, 'x'));

  taken.clear();
  r.max_body = 1999;
  auto over = send(client(), r);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, FailureKind::TooLarge);
  EXPECT_LE(taken.size(), 1999u);

  r.max_body = 2000;
  r.on_body = [](std::string_view) { return false; };
  auto refused = send(client(), r);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FailureKind::Transfer) << refused.error().message;
}

// The connection's socket closes on exec: a child the app starts while a
// request runs (a web process, say) does not keep the connection open.
TEST_P(HttpClientRules, TheConnectionClosesOnExec) {
  LocalServer server(routes);
  std::optional<int> flags;
  Request r{.url = server.url("/big")};
  r.on_body = [&](std::string_view) {
    // The socket connected to the server's port: the client's end.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      const int fd = std::stoi(entry.path().filename().string());
      sockaddr_in peer{};
      socklen_t length = sizeof peer;
      if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET) continue;
      if (ntohs(peer.sin_port) == server.port()) flags = ::fcntl(fd, F_GETFD);
    }
    return true;
  };
  auto answer = send(client(), r);
  ASSERT_TRUE(answer) << answer.error().message;
  ASSERT_TRUE(flags) << "no socket connected to the server during the transfer";
  EXPECT_TRUE(*flags & FD_CLOEXEC);
}

TEST_P(HttpClientRules, TheTimeLimitCoversTheWholeRequest) {
  LocalServer* self = nullptr;
  LocalServer server([&](const HttpRequest&) {
    self->hold();  // no answer until the test is done
    return LocalServer::answer(200, "late");
  });
  self = &server;
  auto answer = get(client({.timeout = 200ms}), server.url("/"));
  server.release();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, FailureKind::Timeout) << answer.error().message;
}

class Env {
 public:
  Env(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~Env() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_P(HttpClientRules, NoProxyIsTakenFromTheEnvironment) {
  LocalServer target(routes);
  LocalServer proxy([](const HttpRequest&) { return LocalServer::answer(200, "from the proxy"); });
  const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  Env a("http_proxy", proxy_url), b("HTTPS_PROXY", proxy_url), c("ALL_PROXY", proxy_url), d("all_proxy", proxy_url);
  Env e("no_proxy", ""), f("NO_PROXY", "");

  // libcurl left to itself goes through the proxy of the environment.
  {
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, target.url("/control").c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
    EXPECT_EQ(curl_easy_perform(h), CURLE_OK);
    curl_easy_cleanup(h);
  }
  ASSERT_EQ(proxy.seen().size(), 1u);
  EXPECT_EQ(proxy.seen()[0].target, target.url("/control"));

  auto answer = get(client(), target.url("/"));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->body, "hello");
  EXPECT_EQ(proxy.seen().size(), 1u);
  ASSERT_EQ(target.seen().size(), 1u);
  EXPECT_EQ(target.seen()[0].target, "/");
}

TEST_P(HttpClientRules, TlsIsVerifiedAgainstTheTrustedAuthority) {
  testing::TestCa ca;
  const auto dir = std::filesystem::temp_directory_path() / ("tobri-net-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto ca_file = dir / "ca.pem";
  std::ofstream(ca_file) << ca.cert_pem();

  LocalServer good(routes, ca.issue({"IP:127.0.0.1"}));
  LocalServer wrong_name(routes, ca.issue({"DNS:elsewhere.example"}));
  const HttpClient trusting = testing::TestTrust::trusting(client(), ca_file.string());

  auto answer = get(trusting, good.url("/"));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->body, "hello");

  // The system's store does not know the test CA.
  auto untrusted = get(client(), good.url("/"));
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind, FailureKind::Tls) << untrusted.error().message;

  // A certificate for another name.
  auto mismatch = get(trusting, wrong_name.url("/"));
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().kind, FailureKind::Tls) << mismatch.error().message;

  std::filesystem::remove_all(dir);
}

TEST_P(HttpClientRules, OnlyHttpAndHttpsAreSpoken) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "not a url"}) {
    auto answer = get(client(), url);
    ASSERT_FALSE(answer) << url;
    EXPECT_EQ(answer.error().kind, FailureKind::BadRequest) << url << ": " << answer.error().message;
  }
}


// A bound that only a broken client reaches; nothing is measured against it.
constexpr std::chrono::seconds kGuard{20};

// Requests that wait hold no thread: twelve wait at once on an io_context of
// one thread, and each ends when the server lets go.
TEST(HttpClientAsync, RequestsWaitTogetherOnOneThread) {
  testing::SilentServer server;
  Loop loop(1);
  constexpr int kRequests = 12;
  std::mutex mutex;
  std::condition_variable ended;
  std::vector<Result> results;
  for (int i = 0; i < kRequests; ++i) {
    Request r{.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/" + std::to_string(i)};
    client().start(loop.executor(), r, [&](Result result) {
      std::lock_guard lock(mutex);
      results.push_back(std::move(result));
      ended.notify_all();
    });
  }
  ASSERT_TRUE(server.wait_accepted(kRequests, kGuard)) << server.accepted();
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(results.empty());
  }
  server.let_go();
  std::unique_lock lock(mutex);
  ASSERT_TRUE(ended.wait_for(lock, kGuard, [&] { return results.size() == kRequests; })) << results.size();
  for (const Result& r : results) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, FailureKind::Transfer) << r.error().message;
  }
}

// A cancelled request, and requests whose io_context is destroyed while
// they wait, end: their connections close and `done` is never called.
TEST(HttpClientAsync, CancelledOrLeftRequestsCloseTheirConnections) {
  testing::SilentServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  std::atomic<int> done{0};
  auto count = [&done](Result) { ++done; };
  {
    Loop loop(2);
    Sending first = client().start(loop.executor(), Request{.url = url}, count);
    ASSERT_TRUE(server.wait_accepted(1, kGuard));
    first.cancel();
    first.cancel();
    ASSERT_TRUE(server.wait_closed_by_client(1, kGuard));
    EXPECT_EQ(server.accepted(), 1u);

    for (int i = 0; i < 3; ++i) client().start(loop.executor(), Request{.url = url}, count);
    ASSERT_TRUE(server.wait_accepted(4, kGuard));
    loop.stop();
    first.cancel();  // its request has ended: nothing happens
  }  // the io_context goes with the three under way
  EXPECT_TRUE(server.wait_closed_by_client(4, kGuard)) << server.closed_by_client();
  EXPECT_EQ(done, 0);
}

// In a child process (there is no way back from abandon_requests): a
// blocking and an asynchronous request wait on a server that never answers,
// their time limit minutes away. Abandoning them closes both connections by
// itself, even while nothing runs the asynchronous one's io_context (its only
// thread is held); then both end as the app quitting, and a request after
// that fails without connecting. Exits 0 when all of that holds, else 1 with
// why.
[[noreturn]] void abandon_while_requests_wait() {
  const auto fail = [](const char* why) {
    std::fprintf(stderr, "%s\n", why);
    std::fflush(stderr);
    std::_Exit(1);
  };
  testing::SilentServer server;
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  const HttpClient c = client(ClientOptions{.timeout = std::chrono::minutes(10)});
  Loop loop(1);
  std::promise<Result> async_done;
  std::future<Result> async_result = async_done.get_future();
  c.start(loop.executor(), Request{.url = url}, [&async_done](Result r) { async_done.set_value(std::move(r)); });
  std::future<Result> blocking_result = std::async(std::launch::async, [&] { return c.send(Request{.url = url}); });
  if (!server.wait_accepted(2, kGuard)) fail("the requests did not connect");
  std::promise<void> held, release;
  boost::asio::post(loop.executor(), [&held, go = release.get_future()] {
    held.set_value();
    go.wait();
  });
  held.get_future().wait();

  abandon_requests();
  // Only a client that waits for its next report or its time limit reaches the guards.
  if (!server.wait_closed_by_client(2, kGuard)) fail("a connection stayed open");
  release.set_value();
  for (std::future<Result>* result : {&blocking_result, &async_result}) {
    if (result->wait_for(kGuard) != std::future_status::ready) fail("a request went on waiting");
    const Result r = result->get();
    if (r || r.error().kind != FailureKind::Transfer || r.error().message != kAbandonedText) fail("a request ended otherwise");
  }
  const Result after = c.send(Request{.url = url});
  if (after || after.error().message != kAbandonedText || server.accepted() != 2) fail("a later request was sent");
  std::fprintf(stderr, "both ended\n");
  std::fflush(stderr);
  std::_Exit(0);
}

TEST(HttpClientAbandon, EveryRequestUnderWayEndsAtOnceAndNoneIsSentAfter) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(abandon_while_requests_wait(), ::testing::ExitedWithCode(0), "both ended");
}

}  // namespace
}  // namespace tobri::net
