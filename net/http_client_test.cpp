// The HTTP client against servers on 127.0.0.1: answers of every status,
// the time limit, the body cap, redirects refused or followed as asked, no
// proxy taken from the environment, and TLS against a CA made in the test.
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "net/testing/local_server.h"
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
  return LocalServer::answer(200, "hello", {{"Content-Type", "text/plain"}});
}

HttpClient client(ClientOptions o = {}) {
  if (o.user_agent.empty()) o.user_agent = "TobriGaldrum/0.2.2";
  return HttpClient(std::move(o));
}

TEST(HttpClient, EveryStatusIsAnAnswerWithItsBodyAndHeaders) {
  LocalServer server(routes);
  auto ok = client().get(server.url("/"));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, "hello");
  EXPECT_EQ(ok->header("content-type"), "text/plain");

  Request post;
  post.method = "POST";
  post.url = server.url("/missing");
  post.body = "{}";
  post.headers = {{"Content-Type", "application/json"}};
  auto missing = client().send(post);
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "{\"message\":\"no such thing\"}");

  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].user_agent, "TobriGaldrum/0.2.2");
  EXPECT_EQ(seen[1].method, "POST");
}

TEST(HttpClient, RedirectsAreRefusedOrFollowedAsAsked) {
  LocalServer server(routes);
  // The client's policy: none. The 302 is the answer.
  auto refused = client().get(server.url("/hop"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 302);
  EXPECT_EQ(refused->header("Location"), "/final");

  // A call that allows them.
  Request follow{.url = server.url("/hop"), .max_redirects = 3};
  auto followed = client().send(follow);
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "arrived");
  EXPECT_EQ(followed->url, server.url("/final"));

  Request loop{.url = server.url("/loop"), .max_redirects = 2};
  auto looped = client().send(loop);
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().kind, FailureKind::TooManyRedirects);
  // /hop; /hop and /final; /loop and the two redirects allowed, the third not sent.
  EXPECT_EQ(server.seen().size(), 1u + 2u + 3u);
}

TEST(HttpClient, TheBodyCapEndsTheTransfer) {
  LocalServer server(routes);
  struct Case {
    std::size_t cap;
    bool ok;
  };
  for (const Case& c : {Case{1999, false}, Case{2000, true}}) {
    Request r{.url = server.url("/big"), .max_body = c.cap};
    auto answer = client().send(r);
    EXPECT_EQ(bool(answer), c.ok) << c.cap;
    if (answer) {
      EXPECT_EQ(answer->body.size(), 2000u);
    } else {
      EXPECT_EQ(answer.error().kind, FailureKind::TooLarge) << answer.error().message;
    }
  }
}

// A body handed on as it comes is not kept: each chunk goes to the caller,
// the cap still ends the transfer, and a chunk the caller cannot take ends
// it too.
TEST(HttpClient, ABodyHandedOnAsItComesIsNotKept) {
  LocalServer server(routes);
  std::string taken;
  Request r{.url = server.url("/big"), .max_body = 2000};
  r.on_body = [&](std::string_view chunk) {
    taken += chunk;
    return true;
  };
  auto answer = client().send(r);
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "");
  EXPECT_EQ(taken, std::string(2000, 'x'));

  taken.clear();
  r.max_body = 1999;
  auto over = client().send(r);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, FailureKind::TooLarge);
  EXPECT_LE(taken.size(), 1999u);

  r.max_body = 2000;
  r.on_body = [](std::string_view) { return false; };
  auto refused = client().send(r);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FailureKind::Transfer) << refused.error().message;
}

TEST(HttpClient, TheTimeLimitCoversTheWholeRequest) {
  LocalServer* self = nullptr;
  LocalServer server([&](const HttpRequest&) {
    self->hold();  // no answer until the test is done
    return LocalServer::answer(200, "late");
  });
  self = &server;
  auto answer = client({.timeout = 200ms}).get(server.url("/"));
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

TEST(HttpClient, NoProxyIsTakenFromTheEnvironment) {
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

  auto answer = client().get(target.url("/"));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->body, "hello");
  EXPECT_EQ(proxy.seen().size(), 1u);
  ASSERT_EQ(target.seen().size(), 1u);
  EXPECT_EQ(target.seen()[0].target, "/");
}

TEST(HttpClient, TlsIsVerifiedAgainstTheTrustedAuthority) {
  testing::TestCa ca;
  const auto dir = std::filesystem::temp_directory_path() / ("tobri-net-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto ca_file = dir / "ca.pem";
  std::ofstream(ca_file) << ca.cert_pem();

  LocalServer good(routes, ca.issue({"IP:127.0.0.1"}));
  LocalServer wrong_name(routes, ca.issue({"DNS:elsewhere.example"}));
  const HttpClient trusting = testing::TestTrust::trusting(client(), ca_file.string());

  auto answer = trusting.get(good.url("/"));
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->body, "hello");

  // The system's store does not know the test CA.
  auto untrusted = client().get(good.url("/"));
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind, FailureKind::Tls) << untrusted.error().message;

  // A certificate for another name.
  auto mismatch = trusting.get(wrong_name.url("/"));
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().kind, FailureKind::Tls) << mismatch.error().message;

  std::filesystem::remove_all(dir);
}

TEST(HttpClient, OnlyHttpAndHttpsAreSpoken) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "not a url"}) {
    auto answer = client().get(url);
    ASSERT_FALSE(answer) << url;
    EXPECT_EQ(answer.error().kind, FailureKind::BadRequest) << url << ": " << answer.error().message;
  }
}

}  // namespace
}  // namespace tobri::net
