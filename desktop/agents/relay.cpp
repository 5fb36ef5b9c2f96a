// The relay thread, its connection and the call and queue threads.
#include "desktop/agents/relay.h"

#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <pthread.h>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#pragma GCC diagnostic pop

#include "core/base/text.h"
#include "framework/guarded.h"
#include "framework/log.h"
#include "framework/sockets.h"
#include "net/trust.h"

namespace tobri::desktop {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr const char* kLogTarget = "tobri_desktop_lib::agents::relay";
constexpr const char* kCloudAgent = "Cloud agent";
constexpr const char* kSignInAgain = "Sign in again.";
constexpr const char* kSealedRefusal = "couldn't read it on this PC (sealed to another key)";
constexpr const char* kNotQueueable = "that tool can't be queued";
constexpr std::chrono::seconds kNoTokenWait{30};
constexpr std::chrono::seconds kRefusedWait{300};
constexpr std::chrono::seconds kFirstBackoff{2};
// Pings go out about 30 and 60 seconds after the last sign of life, so two of them stay unanswered
// before the 80 seconds of kQuietLimit are over.
constexpr std::chrono::seconds kPingEvery{30};
constexpr std::chrono::seconds kQuietLimit{80};
// Also the pace of the connection's loop: a stop, a changed announcement or a finished result
// waits about this long at most before the loop looks at it while nothing arrives.
constexpr std::chrono::milliseconds kReceiveTimeout{250};
constexpr std::chrono::seconds kCloseLimit{2};
constexpr int kCloseRefused = 4001;

// Shared by all connections of the process. A call can outlive the connection that brought it and
// still counts here.
std::atomic<int> g_call_threads{0};

// Linux keeps 15 bytes of a thread's name.
void name_this_thread(const char* name) {
  // pthread_setname_np refuses a longer name outright instead of cutting it. "tobri-agents-queue"
  // becomes "tobri-agents-qu".
  char cut[16] = {};
  std::snprintf(cut, sizeof cut, "%s", name);
  pthread_setname_np(pthread_self(), cut);
}

// Starts a detached named thread; false when it cannot be started.
template <class F>
bool spawn(const char* name, F&& body) {
  try {
    // The thread keeps the pointer to the name, not a copy, so callers pass string literals.
    std::thread([name, body = std::forward<F>(body)]() mutable {
      name_this_thread(name);
      fw::run_guarded(kLogTarget, name, body);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// --- the URL ---------------------------------------------------------------------------

struct Endpoint {
  bool secure = false;
  std::string scheme;
  std::string host;         // without brackets for IPv6
  std::string port;         // given or the scheme's default
  std::string host_header;  // the authority without user-info
  std::string target;       // path and query
  std::string text;         // the whole URL as parsed
};

// Owns one curl URL handle, which is null when memory ran out; parse_endpoint checks that before
// any use. It must not be copied, since both copies would free the same handle.
struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
  std::optional<std::string> part(CURLUPart what, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(h, what, &out, flags) != CURLUE_OK || !out) return std::nullopt;
    std::string text(out);
    curl_free(out);
    return text;
  }
};

// Parses `url`, resolved against `base` when it is relative. The error is
// the parser's own text.
Expected<Endpoint, std::string> parse_endpoint(const std::string& url, const std::string* base) {
  UrlHandle u;
  if (!u.h) return unexpected(std::string("out of memory"));
  // Lets curl parse ws and wss even where it cannot speak them itself. The scheme is therefore
  // checked later, in run_relay_connection.
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME;
  if (base) {
    // Setting a second URL on the same handle resolves it against the first: with a base path of
    // /agents/connect, the location "other" becomes /agents/other.
    if (const CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, base->c_str(), flags); rc != CURLUE_OK) {
      return unexpected(std::string(curl_url_strerror(rc)));
    }
  }
  if (const CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, url.c_str(), flags); rc != CURLUE_OK) {
    return unexpected(std::string(curl_url_strerror(rc)));
  }
  Endpoint e;
  e.scheme = u.part(CURLUPART_SCHEME).value_or("");
  auto host = u.part(CURLUPART_HOST);
  if (!host || host->empty()) return unexpected(std::string("URL has no host"));
  e.host = *host;
  // The resolver and the certificate check want an IPv6 address bare, while host_header below
  // keeps the brackets.
  if (e.host.size() > 2 && e.host.front() == '[' && e.host.back() == ']') e.host = e.host.substr(1, e.host.size() - 2);
  e.secure = e.scheme == "wss";
  const auto port = u.part(CURLUPART_PORT);
  e.port = port ? *port : (e.secure ? "443" : "80");
  // The port is named in the header only when the URL names it: a wss URL without one connects to
  // 443 and sends the host alone.
  e.host_header = *host + (port ? ":" + *port : "");
  e.target = u.part(CURLUPART_PATH).value_or("/");
  // A fragment is left out, as it is never part of a request.
  if (auto query = u.part(CURLUPART_QUERY)) e.target += "?" + *query;
  e.text = u.part(CURLUPART_URL).value_or(url);
  return e;
}

// Decides whether the token may be sent. Ports are compared after the default was filled in, so
// wss with 443 written out equals wss without a port; host names are compared without regard to
// case.
bool same_origin(const Endpoint& a, const Endpoint& b) {
  // The equal length is needed below, where std::equal reads as many characters from b as a has.
  if (a.scheme != b.scheme || a.port != b.port || a.host.size() != b.host.size()) return false;
  return std::equal(a.host.begin(), a.host.end(), b.host.begin(),
                    [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) ==
                                                std::tolower(static_cast<unsigned char>(y)); });
}

// "Bearer " + token as a header value: no byte below 0x20 but TAB, no 0x7F.
bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    // As a signed char, a byte from 0x80 up would be negative and fall under the 0x20 test.
    const auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

// --- running the io_context on this thread -----------------------------------------------

// Runs handlers until `done` or `deadline`; true when done.
bool run_until(asio::io_context& io, const bool& done, Clock::time_point deadline) {
  while (!done) {
    // An io_context that ran out of work stays stopped, and would run none of the handlers started
    // since, until it is restarted.
    if (io.stopped()) io.restart();
    // A zero before the deadline means no more than that the context had nothing to run, so the
    // loop goes on. If `done` is already true on entry, no handler runs at all.
    if (io.run_one_until(deadline) == 0 && Clock::now() >= deadline) return done;
  }
  return true;
}

// --- one open connection ----------------------------------------------------------------

template <class Stream>
class Connection {
 public:
  // Expects a stream whose opening handshake is complete. The context, stream and control are held
  // by reference and must outlive this object. All I/O handlers run on the calling thread, inside
  // run_until, so the members need no lock.
  Connection(asio::io_context& io, Stream& ws, const std::shared_ptr<RelayHost>& host, RelayControl& control)
      : io_(io), ws_(ws), host_(host), control_(control) {}

  RelayOutcome run() {
    // Shared with the call threads, which may still put a reply after this connection has ended.
    auto results = std::make_shared<RelayResults>();
    RelayOutcome outcome = serve(results);
    results->close();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
    // The read under way ends with the socket; let its handler run.
    if (reading_) run_until(io_, read_done_, Clock::now() + kCloseLimit);
    // The callback refers to this object, which goes away before the stream does.
    ws_.control_callback();
    return outcome;
  }

 private:
  RelayOutcome serve(const std::shared_ptr<RelayResults>& results) {
    fw::TimeSource& time = *host_->time;
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind != websocket::frame_type::close) {
        // Ping and pong frames count as a sign of life just as messages do.
        last_received_ = host_->time->monotonic();
        return;
      }
      // The service's Close is not answered with one of ours: the socket
      // closes before the WebSocket layer can send its reply, and the read
      // ends with the close reason kept.
      closed_by_service_ = true;
      beast::error_code ignored;
      beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
      beast::get_lowest_layer(ws_).socket().close(ignored);
    });
    // The keep-alive's clock starts as the connection opens.
    last_ping_ = last_received_ = time.monotonic();
    if (auto error = send(relay_hello(*host_))) return RelayFailed{*error};
    control_.changed.store(false);
    // One turn looks at the stop, then sends what is due, then reads for a short while. Call
    // threads never touch the stream: they leave their replies in `results`, and this thread alone
    // writes them out.
    for (;;) {
      if (control_.stop.load()) {
        say_goodbye(control_.bye.load());
        return RelayStopped{};
      }
      // The flag is cleared before the hello is built, so a change that arrives meanwhile leads to
      // another hello on the next turn instead of being lost.
      if (control_.changed.exchange(false)) {
        if (auto error = send(relay_hello(*host_))) return RelayFailed{*error};
      }
      for (nlohmann::json& value : results->take_all()) {
        if (auto error = send(value)) return RelayFailed{*error};
      }
      if (time.monotonic() - last_ping_ >= kPingEvery) {
        // The keep-alive is a plain text message, not a WebSocket ping frame; receive() notes the
        // time of the "pong" text and drops it.
        if (auto error = send_text("ping")) return RelayFailed{*error};
        last_ping_ = time.monotonic();
      }
      if (time.monotonic() - last_received_ >= kQuietLimit) return RelayFailed{"the connection went quiet"};
      if (auto ended = receive(results)) return std::move(*ended);
    }
  }

  // One message read, waiting at most the receive time-out.
  std::optional<RelayOutcome> receive(const std::shared_ptr<RelayResults>& results) {
    // One read stays under way across calls, because a stream allows a single read at a time and a
    // time-out here does not end it. It can also complete while send_text runs the context;
    // read_done_ is then already set, and the waiting message is handled before the buffer is
    // cleared for the next read.
    if (!reading_ && !read_done_) {
      reading_ = true;
      buffer_.clear();
      ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
        reading_ = false;
        read_done_ = true;
        read_error_ = ec;
      });
    }
    run_until(io_, read_done_, Clock::now() + kReceiveTimeout);
    if (!read_done_) return std::nullopt;
    read_done_ = false;
    // The flag is tested ahead of the error, since closing the socket in the control callback can
    // end the read with some other error than `closed`.
    if (closed_by_service_ || read_error_ == websocket::error::closed) return closed_by_service();
    if (read_error_) return RelayFailed{read_error_.message()};
    last_received_ = host_->time->monotonic();
    // Binary messages are ignored, though they do count as a sign of life.
    if (!ws_.got_text()) return std::nullopt;
    const std::string text = beast::buffers_to_string(buffer_.data());
    if (text == "pong") return std::nullopt;
    auto message = parse_incoming(text);
    // A message that cannot be parsed costs only itself; the connection stays up.
    if (!message) {
      log::warn(kLogTarget, "agent relay: bad message: {}", message.error());
      return std::nullopt;
    }
    dispatch_incoming(host_, control_, std::move(*message), results);
    return std::nullopt;
  }

  // Tells a refusal from an ordinary close. Code 4001 makes run_relay wait the long kRefusedWait,
  // any other code the usual backoff. Without a reason text the message ends after the service's
  // name, because the trailing blank is trimmed.
  RelayOutcome closed_by_service() {
    const websocket::close_reason& reason = ws_.reason();
    const std::string text(reason.reason.data(), reason.reason.size());
    if (reason.code == kCloseRefused) return RelayRefused{text.empty() ? kSignInAgain : text};
    const std::string message = "closed by " + host_->service_name + " " + text;
    return RelayFailed{std::string(core::trim_white_space(message))};
  }

  std::optional<std::string> send(const nlohmann::json& value) { return send_text(message_text(value)); }

  // Writes one text message; the error text when it cannot.
  std::optional<std::string> send_text(const std::string& text) {
    bool done = false;
    beast::error_code error;
    ws_.text(true);
    ws_.async_write(asio::buffer(text), [&](beast::error_code ec, std::size_t) {
      done = true;
      error = ec;
    });
    // Running the context here may also run the handler of the pending read, which is why that
    // handler does no more than set members.
    if (!run_until(io_, done, Clock::now() + kRelayWriteLimit)) {
      beast::error_code ignored;
      // Closing the socket ends the write, and the second run lets its handler finish while
      // `done`, `error` and `text`, which it uses, still exist.
      beast::get_lowest_layer(ws_).socket().close(ignored);
      run_until(io_, done, Clock::now() + kRelayWriteLimit);
      return std::string("timed out sending to ") + host_->service_name;
    }
    if (error) return error.message();
    return std::nullopt;
  }

  // The stop: the bye when asked, then a Close frame without code; errors
  // are ignored and the close waits a bounded time for the service.
  void say_goodbye(bool bye) {
    // A bye that could not be sent means the connection is already gone, so no Close is tried.
    if (bye && send(bye_message())) return;
    bool done = false;
    ws_.async_close(websocket::close_reason{}, [&](beast::error_code) { done = true; });
    run_until(io_, done, Clock::now() + kCloseLimit);
  }

  asio::io_context& io_;
  Stream& ws_;
  std::shared_ptr<RelayHost> host_;
  RelayControl& control_;
  beast::flat_buffer buffer_;
  bool reading_ = false;
  bool read_done_ = false;
  bool closed_by_service_ = false;
  beast::error_code read_error_;
  fw::Instant last_ping_{};
  fw::Instant last_received_{};
};

// --- opening ---------------------------------------------------------------------------

struct Refusal {
  std::string message;
};
// The location may be relative; run_relay_connection resolves it against the URL that answered.
struct Redirect {
  std::string location;
};
// Ends up inside a "can't reach" message and is retried with the usual backoff, while a Refusal
// becomes RelayRefused.
struct Failure {
  std::string text;  // the client's error text
};

using PlainStream = websocket::stream<beast::tcp_stream>;
using SecureStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Runs the step under way until its handler ran or `deadline`; a step still
// running then is ended by closing the socket, and its handler runs before
// this returns false (it refers to the caller's locals).
template <class Stream>
bool finish_step(Stream& ws, asio::io_context& io, const bool& done, Clock::time_point deadline) {
  if (run_until(io, done, deadline)) return true;
  beast::get_lowest_layer(ws).close();
  run_until(io, done, Clock::now() + kCloseLimit);
  return false;
}

// The plain stream has no TLS to set up; this overload lets open() make the same call for both
// kinds of stream.
std::optional<Failure> tls_handshake(PlainStream&, asio::io_context&, const Endpoint&, Clock::time_point) {
  return std::nullopt;
}

std::optional<Failure> tls_handshake(SecureStream& ws, asio::io_context& io, const Endpoint& e,
                                     Clock::time_point deadline) {
  auto& tls = ws.next_layer();
  // Names the host in the TLS hello, so that a server with several certificates can pick the right
  // one.
  if (!SSL_set_tlsext_host_name(tls.native_handle(), e.host.c_str())) {
    return Failure{"could not set the TLS server name"};
  }
  // Checking the chain alone would accept a valid certificate issued for another host.
  tls.set_verify_callback(asio::ssl::host_name_verification(e.host));
  bool done = false;
  beast::error_code error;
  tls.async_handshake(asio::ssl::stream_base::client, [&](beast::error_code ec) {
    done = true;
    error = ec;
  });
  if (!finish_step(ws, io, done, deadline)) return Failure{"timed out in the TLS handshake with " + e.host};
  if (error) return Failure{error.message()};
  return std::nullopt;
}

// Connects, runs TLS for wss and the opening handshake. The stream is open
// when nothing else is answered.
template <class Stream>
std::optional<std::variant<Refusal, Redirect, Failure>> open(Stream& ws, asio::io_context& io, const Endpoint& e,
                                                             const std::optional<std::string>& authorization,
                                                             const std::string& service_name) {
  // One deadline covers every step below, from the name lookup to the WebSocket handshake, so a
  // slow step leaves less time for the next.
  const Clock::time_point deadline = Clock::now() + kRelayHandshakeLimit;
  auto& lowest = beast::get_lowest_layer(ws);
  // The stream's own timer. It does not cover the resolver, which is bounded by run_until instead.
  lowest.expires_at(deadline);

  tcp::resolver resolver(io);
  bool done = false;
  beast::error_code error;
  tcp::resolver::results_type addresses;
  resolver.async_resolve(e.host, e.port, [&](beast::error_code ec, tcp::resolver::results_type r) {
    done = true;
    error = ec;
    addresses = std::move(r);
  });
  if (!run_until(io, done, deadline)) {
    resolver.cancel();
    run_until(io, done, Clock::now() + kCloseLimit);
    return Failure{"timed out resolving " + e.host};
  }
  if (error) return Failure{error.message()};

  // Each address in turn, on a socket opened close-on-exec (asio's own
  // connect over a list of addresses would open them without).
  error = asio::error::not_found;
  // With an empty list the loop never runs, and not_found is what gets reported.
  for (const auto& address : addresses) {
    beast::error_code ignored;
    // Drops the socket of the attempt before, so that a new one can be opened for this address's
    // protocol.
    lowest.socket().close(ignored);
    const tcp::endpoint endpoint = address.endpoint();
    fw::open_socket(lowest.socket(), endpoint.protocol(), error);
    if (error) continue;
    done = false;
    lowest.async_connect(endpoint, [&](beast::error_code ec) {
      done = true;
      error = ec;
    });
    // The two extra seconds let the stream's timer strike first and end the step through its
    // handler; closing the socket from here is the fallback.
    if (!finish_step(ws, io, done, deadline + kCloseLimit)) return Failure{"timed out connecting to " + e.host};
    if (!error) break;
  }
  // Set only when no address worked; it then holds the error of the last attempt.
  if (error) return Failure{error.message()};
  beast::error_code ignored;
  // Small messages such as pings and replies go out at once instead of being held back to be
  // joined with later ones. A failure to set this is no reason to give up.
  lowest.socket().set_option(tcp::no_delay(true), ignored);

  if (auto failed = tls_handshake(ws, io, e, deadline + kCloseLimit)) return failed;

  // Has to be set before the handshake, whose request it edits. The authorization is copied into
  // the callback and left out when the caller passed none.
  ws.set_option(websocket::stream_base::decorator([authorization](websocket::request_type& request) {
    request.erase(http::field::user_agent);
    if (authorization) request.set(http::field::authorization, *authorization);
  }));
  // A longer incoming message makes the read fail, which ends the connection.
  ws.read_message_max(kRelayMessageMax);
  websocket::response_type response;
  done = false;
  ws.async_handshake(response, e.host_header, e.target, [&](beast::error_code ec) {
    done = true;
    error = ec;
  });
  if (!finish_step(ws, io, done, deadline + kCloseLimit)) return Failure{"timed out opening the connection to " + e.host};
  if (error) {
    // When the service declines the upgrade, its HTTP response is still filled in, so the status
    // can tell a refusal or a redirect from other errors. A redirect without a Location is
    // reported as a plain failure.
    const unsigned status = response.result_int();
    if (status == 401 || status == 403) return Refusal{service_name + " didn't accept this PC. Sign in again."};
    if (status >= 300 && status < 400) {
      const auto location = response.find(http::field::location);
      if (location != response.end()) return Redirect{std::string(location->value())};
    }
    return Failure{error.message()};
  }
  // Otherwise the timer of the opening would cut the open connection at the deadline. From here on
  // the loop in serve() watches for silence.
  lowest.expires_never();
  lowest.socket().set_option(tcp::no_delay(true), ignored);
  return std::nullopt;
}

asio::ssl::context client_tls() {
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                  asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
  tls.set_verify_mode(asio::ssl::verify_peer);
  const net::TrustOverrides* overrides = net::trust_overrides();
  // A given CA file takes the place of the system's certificates; it is not added to them.
  if (overrides && !overrides->ca_file.empty()) {
    tls.load_verify_file(overrides->ca_file);
  } else {
    tls.set_default_verify_paths();
  }
  return tls;
}

}  // namespace

// --- control ---------------------------------------------------------------------------

bool relay_wait(RelayControl& control, std::chrono::seconds limit, fw::TimeSource& time) {
  // Returns true when the limit ran out and false when the wait was ended by a wake.
  fw::TestTime* test = time.as_test();
  std::optional<fw::TestTime::Ticket> ticket;
  // Set by the test clock's run, under the control's lock.
  auto ran_out = std::make_shared<bool>(false);
  bool timed_out = false;
  {
    std::unique_lock lock(control.mutex);
    // A wake that came before this call ends it at once, so none is lost between two waits.
    if (!control.wake) {
      if (test) {
        // Armed under the lock: the run takes the same lock, so it cannot
        // end this wait before the wait has begun.
        ticket = test->arm(time.monotonic() + limit, [&control, ran_out] {
          {
            std::lock_guard inner(control.mutex);
            *ran_out = true;
          }
          control.condition.notify_all();
        });
        control.condition.wait(lock, [&] { return control.wake || *ran_out; });
        // When both happened, the wake counts.
        timed_out = *ran_out && !control.wake;
      } else {
        timed_out = !control.condition.wait_for(lock, limit, [&] { return control.wake; });
      }
    }
    // Uses up the wake, so the next call waits again.
    control.wake = false;
  }
  // Done after the lock is released, since the armed callback takes the same lock.
  if (ticket) test->disarm(*ticket);
  return timed_out;
}

// --- status, hello, dispatch -------------------------------------------------------------

std::string relay_url(std::string_view base) {
  std::string url(base);
  while (!url.empty() && url.back() == '/') url.pop_back();
  // Trailing slashes are gone by now, so the path joins with exactly one. Another scheme passes
  // through unchanged and is turned down in run_relay_connection.
  if (url.rfind("https://", 0) == 0) {
    url.replace(0, 8, "wss://");
  } else if (url.rfind("http://", 0) == 0) {
    url.replace(0, 7, "ws://");
  }
  return url + "/agents/connect";
}

// Capping before doubling keeps the result at 300 seconds or less: from 2 the waits go 4, 8, 16,
// 32, 64, 128, 256, and then 300, as 256 is first cut to 150.
std::chrono::seconds relay_next_backoff(std::chrono::seconds wait) {
  return std::min(wait, std::chrono::seconds(150)) * 2;
}

// Writes the status only if this control is still the current one or no control is, so a relay
// thread on its way out cannot overwrite the status of its successor.
void report_cloud_status(RelayHost& host, const RelayControl& control, RelayCloud cloud,
                         std::optional<std::string> error) {
  const auto write = [&] { host.set_cloud_status(cloud, std::move(error)); };
  if (host.if_current) return host.if_current(control, write);
  // Held during the write as well, so that the slot cannot change between the check and the write.
  std::lock_guard lock(host.slot_mutex);
  if (host.slot && host.slot.get() != &control) return;
  write();
}

// Built afresh for every send, so a hello sent after a change carries the present tools.
nlohmann::json relay_hello(RelayHost& host) {
  RelayAnnouncement announced = host.announcement();
  HelloContent content;
  content.app_version = host.app_version;
  content.device_id = host.device_id;
  content.device_name = host.device_name;
  content.since = announced.since;
  content.public_key = base64url_encode(host.public_key.data(), host.public_key.size());
  content.tools = std::move(announced.tools);
  return hello_message(content);
}

// Starts a call or queue thread while fewer than kRelayCallThreadsMax of
// them run; past that the message is dropped as a bad one.
template <class F>
void spawn_counted(const char* name, F&& body) {
  // fetch_add returns the count before this call, so the thread that brings it to the maximum
  // still starts, and the next one is undone and dropped without a reply.
  if (g_call_threads.fetch_add(1) >= kRelayCallThreadsMax) {
    g_call_threads.fetch_sub(1);
    log::warn(kLogTarget, "agent relay: bad message: more than {} calls at once", kRelayCallThreadsMax);
    return;
  }
  const bool started = spawn(name, [body = std::forward<F>(body)]() mutable {
    body();
    g_call_threads.fetch_sub(1);
  });
  // The body never ran, so its place in the count is given back here.
  if (!started) g_call_threads.fetch_sub(1);
}

void dispatch_incoming(const std::shared_ptr<RelayHost>& host, const RelayControl& control, Incoming message,
                       const std::shared_ptr<RelayResults>& results) {
  if (auto* welcome = std::get_if<incoming::Welcome>(&message)) {
    report_cloud_status(*host, control, welcome->primary ? RelayCloud::Connected : RelayCloud::Standby);
  } else if (auto* primary = std::get_if<incoming::Primary>(&message)) {
    report_cloud_status(*host, control, primary->primary ? RelayCloud::Connected : RelayCloud::Standby);
  } else if (auto* call = std::get_if<incoming::Call>(&message)) {
    // Tools run on threads of their own, so a slow one does not hold up the pings and reads of the
    // relay thread. The host and the results are shared pointers because the thread may outlive
    // the connection.
    spawn_counted("tobri-agents-call", [host, call = std::move(*call), results]() mutable {
      run_relayed_call(host, std::move(call), results);
    });
  } else if (auto* queued = std::get_if<incoming::Queued>(&message)) {
    spawn_counted("tobri-agents-queue", [host, items = std::move(queued->items), results]() mutable {
      run_queued_calls(std::move(items), results, host);
    });
  }
}

void run_relayed_call(const std::shared_ptr<RelayHost>& host, incoming::Call call,
                      const std::shared_ptr<RelayResults>& results) {
  const std::string agent = call.agent.value_or(kCloudAgent);
  auto outcome = host->run_tool(RelaySource::Cloud, agent, call.tool, call.args);
  results->put(reply_message("result", call.id, outcome));
}

void run_queued_calls(std::vector<QueuedItem> items, const std::shared_ptr<RelayResults>& results,
                      const std::shared_ptr<RelayHost>& host) {
  // Items run one after another in the order given, and each gets its ack, whether it succeeded,
  // failed or was refused.
  for (QueuedItem& item : items) {
    const std::string agent = item.agent.value_or(kCloudAgent);
    Expected<nlohmann::json, CommandError> outcome = nlohmann::json();
    // The envelope is opened before the tool is looked at.
    auto args = open_sealed_call(item.sealed, host->secret_key, host->public_key);
    if (!args) {
      outcome = unexpected(CommandError{CommandErrorKind::InvalidInput, kSealedRefusal});
    } else if (host->tool_queueable(item.tool) != std::optional<bool>(true)) {
      outcome = unexpected(CommandError{CommandErrorKind::InvalidInput, kNotQueueable});
    } else {
      outcome = host->run_tool(RelaySource::Queued, agent, item.tool, *args);
    }
    results->put(reply_message("ack", item.id, outcome));
  }
}

// --- the connection and the thread ---------------------------------------------------------

RelayOutcome run_relay_connection(const std::shared_ptr<RelayHost>& host, RelayControl& control,
                                  const std::string& token) {
  const std::string authorization = "Bearer " + token;
  // Checked before anything is sent, because a line break in the token would otherwise end the
  // header early. Trying again with the same token cannot help, so this is a refusal and not a
  // failure.
  if (!valid_header_value(authorization)) return RelayRefused{kSignInAgain};
  const std::string url = relay_url(host->base_url());
  auto first = parse_endpoint(url, nullptr);
  if (!first) return RelayFailed{first.error()};
  const auto cannot_reach = [&](const std::string& text) {
    return RelayFailed{"can't reach " + host->service_name + " (" + text + ")"};
  };

  Endpoint endpoint = *first;
  for (int redirects = 0;; ++redirects) {
    // Runs again after each redirect. A Location with http or https ends here too, because only
    // relay_url rewrites those schemes.
    if (endpoint.scheme != "ws" && endpoint.scheme != "wss") {
      return cannot_reach("unsupported URL scheme \"" + endpoint.scheme + "\"");
    }
    // The token goes only to the origin it was meant for.
    const std::optional<std::string> sent =
        same_origin(endpoint, *first) ? std::optional<std::string>(authorization) : std::nullopt;
    // Declared ahead of the streams, which refer to it and must be destroyed first. Each attempt
    // gets a new one.
    asio::io_context io;
    std::optional<std::variant<Refusal, Redirect, Failure>> answer;
    std::optional<RelayOutcome> outcome;
    try {
      if (endpoint.secure) {
        asio::ssl::context tls = client_tls();
        SecureStream ws(io, tls);
        answer = open(ws, io, endpoint, sent, host->service_name);
        if (!answer) outcome = Connection<SecureStream>(io, ws, host, control).run();
      } else {
        PlainStream ws(io);
        answer = open(ws, io, endpoint, sent, host->service_name);
        if (!answer) outcome = Connection<PlainStream>(io, ws, host, control).run();
      }
    } catch (const std::exception& e) {
      return cannot_reach(e.what());
    }
    // Set only when the stream opened and its connection has since ended. Otherwise `answer` says
    // why it did not open.
    if (outcome) return std::move(*outcome);
    if (auto* refusal = std::get_if<Refusal>(&*answer)) return RelayRefused{refusal->message};
    if (auto* failure = std::get_if<Failure>(&*answer)) return cannot_reach(failure->text);
    const auto& redirect = std::get<Redirect>(*answer);
    // Counts the redirects already followed, so exactly kRelayRedirectsMax are allowed and the
    // next one fails.
    if (redirects == kRelayRedirectsMax) return cannot_reach("too many redirects");
    // Resolved against the URL that sent the redirect, not the first one.
    auto next = parse_endpoint(redirect.location, &endpoint.text);
    if (!next) return cannot_reach(next.error());
    endpoint = std::move(*next);
  }
}

namespace {
void relay_wait_counted(RelayHost& host, RelayControl& control, std::chrono::seconds limit) {
  // Waits ended early by a wake are not counted.
  if (relay_wait(control, limit, *host.time)) ++host.waits_timed_out;
}
}  // namespace

void run_relay(std::shared_ptr<RelayHost> host, std::shared_ptr<RelayControl> control) {
  std::chrono::seconds backoff = kFirstBackoff;
  while (!control->stop.load()) {
    // Asked for again on every round, so a sign-in or a new token takes effect without a restart
    // of the thread. Rounds without a token leave the backoff as it was.
    std::optional<std::string> token = host->account_token();
    if (!token) {
      report_cloud_status(*host, *control, RelayCloud::SignedOut);
      relay_wait_counted(*host, *control, kNoTokenWait);
      continue;
    }
    report_cloud_status(*host, *control, RelayCloud::Connecting);
    const RelayOutcome outcome = run_relay_connection(host, *control, *token);
    std::chrono::seconds wait = backoff;
    if (const auto* refused = std::get_if<RelayRefused>(&outcome)) {
      report_cloud_status(*host, *control, RelayCloud::Error, refused->message);
      // Replaces the backoff, and through relay_next_backoff the wait after it is 300 seconds as
      // well.
      wait = kRefusedWait;
    } else if (const auto* failed = std::get_if<RelayFailed>(&outcome)) {
      log::info(kLogTarget, "agent relay: {}; retrying in {}s", failed->message, wait.count());
      report_cloud_status(*host, *control, RelayCloud::Offline, failed->message);
    }
    // A stop ends the thread here without another wait.
    if (control->stop.load()) break;
    relay_wait_counted(*host, *control, wait);
    backoff = relay_next_backoff(wait);
  }
  // Goes through the same check as the other reports: after stop_relay the slot is empty and Off
  // is written, but if a new relay has started by then, nothing is.
  report_cloud_status(*host, *control, RelayCloud::Off);
}

std::shared_ptr<RelayControl> start_relay(const std::shared_ptr<RelayHost>& host) {
  std::lock_guard lock(host->slot_mutex);
  // A relay that is already there is returned as it is, so a second call starts no second thread.
  if (host->slot) return host->slot;
  auto control = std::make_shared<RelayControl>();
  // A thread that cannot start leaves the control in place all the same.
  spawn("tobri-agents-relay", [host, control] { run_relay(host, control); });
  // Still under the lock: a status report that checks the slot waits until the new control is in
  // it.
  host->slot = control;
  return control;
}

// Does not wait for the thread, which keeps its own reference to the control. Since the slot is
// emptied, start_relay can begin a new relay while the old one says goodbye.
void stop_relay(RelayHost& host, bool bye) {
  std::lock_guard lock(host.slot_mutex);
  if (!host.slot) return;
  // Stored before `stop`, because the connection reads it as soon as it sees the stop.
  host.slot->bye.store(bye);
  host.slot->stop.store(true);
  host.slot->wake_up();
  host.slot.reset();
}

void announce_relay_change(RelayControl& control) {
  // Set before the wake-up, so a thread that wakes finds it. An open connection sends the new
  // hello on its next turn.
  control.changed.store(true);
  control.wake_up();
}

}  // namespace tobri::desktop
