// The app's one HTTP client, over libcurl, for every part that talks to a
// server (the plug-in host and marketplace, the updater, the agents' relay,
// music). A client is configured once (user agent, whole-request time limit,
// body cap, redirect policy) and shared by cheap copies from any thread; a
// request may narrow each limit for itself.
//
// Fixed rules, not options: every answer is handed back whatever its status
// (callers check it); no proxy is ever taken from the environment; TLS
// certificates and host names are always verified against the system's
// trust store; only http and https are spoken, also after a redirect.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/expected.h"

namespace tobri::net {

namespace testing {
struct TestTrust;
}  // namespace testing

using Headers = std::vector<std::pair<std::string, std::string>>;

struct ClientOptions {
  std::string user_agent;  // empty: libcurl sends none
  // The whole request: connecting, every redirect, and reading the body.
  std::chrono::milliseconds timeout{30'000};
  std::size_t max_body = 4 * 1024 * 1024;  // bytes of the answer's body
  int max_redirects = 0;                   // 0: a redirect is answered as it is
};

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;  // sent when not empty
  // Per call, in place of the client's.
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::size_t> max_body;
  std::optional<int> max_redirects;
  // Where to connect in place of what the URL names, as
  // "HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT" (an address in brackets for
  // IPv6): a caller that resolved and checked the address itself pins the
  // connection to it.
  std::vector<std::string> connect_to;
  // Called after each received chunk of the body is kept, with the answer's
  // headers and the chunk's size (a download's progress).
  std::function<void(const Headers& headers, std::size_t bytes)> on_chunk;
  // When set, each chunk of the body is handed here as it comes instead of
  // being kept (the response's body stays empty), still within the body
  // cap; false ends the transfer as a failure (Transfer).
  std::function<bool(std::string_view chunk)> on_body;
};

struct Response {
  int status = 0;
  Headers headers;   // of the last answer, in order, names as sent
  std::string body;  // at most the body cap
  std::string url;   // where the last answer came from (after redirects)

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

enum class FailureKind {
  BadRequest,     // the URL or the request cannot be sent as it is
  Connect,        // no connection (name, refused, reset)
  Timeout,        // the whole-request limit ran out
  TooLarge,       // the body (or the headers) went past the cap
  Tls,            // the certificate or the handshake failed
  TooManyRedirects,
  Transfer,       // anything else on the way
};

struct Failure {
  FailureKind kind = FailureKind::Transfer;
  std::string message;  // libcurl's text, for the log
  int status = 0;       // the answer's status when one had come (a body past the cap), else 0
};

using Result = Expected<Response, Failure>;

class HttpClient {
 public:
  explicit HttpClient(ClientOptions options);

  Result send(const Request& request) const;
  Result get(std::string url) const;

  const ClientOptions& options() const { return *options_; }

  // Limits that no caller can raise.
  static constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
  static constexpr int kRedirectCeiling = 10;

 private:
  friend struct testing::TestTrust;
  std::shared_ptr<const ClientOptions> options_;
  // A CA file trusted in place of the system's. Set only through the test
  // library (net/testing), which no program links.
  std::shared_ptr<const std::string> test_ca_file_;
};

const char* failure_kind_name(FailureKind kind);

}  // namespace tobri::net
