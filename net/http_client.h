// The app's one HTTP client, over libcurl, for every part that talks to a
// server (the plug-in host and marketplace, the updater, the agents' relay,
// music). A client is configured once (user agent, whole-request time limit,
// body cap, redirect policy) and shared by cheap copies from any thread; a
// request may narrow each limit for itself.
//
// Fixed rules, not options: every answer is handed back whatever its status
// (callers check it); no proxy is ever taken from the environment; TLS
// certificates and host names are always verified against the system's
// trust store; only http and https are spoken, also after a redirect. A
// request is sent blocking its thread (send) or without holding one (start):
// both follow these rules, on the same set-up of libcurl's handle.
#pragma once

#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "core/base/expected.h"

namespace tobri::net {

namespace testing {
struct TestTrust;
}  // namespace testing
namespace detail {
class AsyncSend;
}  // namespace detail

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
  // The addresses a name stands for, in place of a lookup, as
  // "HOST:PORT:ADDRESS[,ADDRESS]..." (each IPv6 address in brackets): each
  // is tried in turn until one answers, and the TLS checks still name HOST.
  std::vector<std::string> resolve;
  // Called after each received chunk of the body is kept, with the answer's
  // status and headers and the chunk's size (a download's progress).
  std::function<void(int status, const Headers& headers, std::size_t bytes)> on_chunk;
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

// A request sent by HttpClient::start. Copies name the same request; letting
// every copy go leaves the request running.
class Sending {
 public:
  Sending() = default;
  // Ends the request if it is still under way: its handle leaves the
  // transfer, its connection closes, and its `done` is let go uncalled. Any
  // thread, on_chunk and on_body included; again does nothing.
  void cancel() const;

 private:
  friend class HttpClient;
  explicit Sending(std::weak_ptr<detail::AsyncSend> send) : send_(std::move(send)) {}
  std::weak_ptr<detail::AsyncSend> send_;
};

class HttpClient {
 public:
  explicit HttpClient(ClientOptions options);

  // Sends the request and blocks the calling thread until it has ended.
  Result send(const Request& request) const;
  Result get(std::string url) const;

  // Sends the request holding no thread, and returns at once. Its sockets
  // and timer wait on `executor`'s io_context, on a strand of their own
  // (on_chunk and on_body are called there); `done` gets the result once,
  // posted to `executor`. The rules and the failures are send's. Destroying
  // the io_context with the request under way ends it as cancel() does.
  Sending start(boost::asio::any_io_executor executor, Request request, std::function<void(Result)> done) const;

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

// The process is ending: every request under way ends at once as a failure
// (Transfer, kAbandonedText), its connection shut down under it (one still
// looking its host up ends at libcurl's next progress report, about a second
// later at most for the blocking send), and every later request fails before
// it is sent. A request sent with start() is also ended by destroying its
// io_context. There is no way back.
void abandon_requests();
bool requests_abandoned();
inline constexpr const char* kAbandonedText = "the app is quitting";

}  // namespace tobri::net
