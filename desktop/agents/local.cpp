// The local MCP endpoint: the checks of one request and its answer, and the
// server that reads requests under the bridge's limits (header and body
// size, read and write deadlines, a connection cap). Deadlines run on the
// server's own timers (Beast's tcp_stream). No temporary with a destructor
// is made inside a co_await expression (g++ 12 destroys some twice).
#include "desktop/agents/local.h"

#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <ctime>
#include <limits>
#include <list>
#include <thread>

#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
// Beast's parser trips GCC 12's uninitialised-use analysis under the sanitizers
// (a boost::optional it fills before reading).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/beast/http.hpp>
#pragma GCC diagnostic pop
#include <fmt/format.h>
#include <openssl/crypto.h>

#include "core/core_state.h"
#include "core/json/dump.h"
#include "framework/connection_room.h"
#include "framework/guarded.h"
#include "framework/log.h"
#include "framework/sockets.h"

namespace tobri::desktop {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::string_view kLocalServerLog = "tobri_desktop_lib::agents::local";
constexpr std::string_view kTokenRefusal =
    "Missing or wrong token: copy it from Tobri Galdrum → Settings → Agents.";

LocalAnswer text_response(unsigned status, std::string_view message) {
  LocalAnswer answer;
  answer.status = status;
  answer.body = std::string(message);
  return answer;
}

LocalAnswer json_response(const nlohmann::json& value, const std::optional<std::string>& session, unsigned status = 200) {
  LocalAnswer answer;
  answer.status = status;
  answer.content_type = "application/json";
  answer.body = json::dump(value);
  if (session) answer.headers.emplace_back("Mcp-Session-Id", *session);
  return answer;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

const std::string* first_header(const LocalRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (same_name(key, name)) return &value;
  }
  return nullptr;
}

std::string trim_header(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

bool host_allowed(const std::string* host, uint16_t port) {
  if (!host) return false;
  std::string value = trim_header(*host);
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
    if (value == fmt::format("{}:{}", name, port)) return true;
    if (port == 80 && value == name) return true;
  }
  return false;
}

bool token_matches(AgentsState& agents, const std::string* authorization) {
  if (!authorization || authorization->size() < 7 || authorization->compare(0, 7, "Bearer ") != 0) return false;
  const std::string presented = trim_header(std::string_view(*authorization).substr(7));
  auto token = agents.core->agents.get_or_create_agent_token();
  if (!token) return false;
  if (presented.size() != token->size()) return false;
  return CRYPTO_memcmp(presented.data(), token->data(), presented.size()) == 0;
}

std::string http_date() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return std::string(text, n);
}

}  // namespace

LocalAnswer too_large_answer() { return text_response(413, "Request too large."); }

std::optional<LocalAnswer> check_local_head(AgentsState& agents, const LocalRequest& request, uint16_t port,
                                            bool* token_shown) {
  const std::string_view target = request.target;
  const std::string_view path = target.substr(0, target.find('?'));
  if (path != "/mcp" && path != "/mcp/") return text_response(404, "Not found. The MCP endpoint is /mcp.");
  if (!host_allowed(first_header(request, "Host"), port)) return text_response(403, "Wrong host.");
  if (first_header(request, "Origin")) return text_response(403, "Browsers may not use this server.");
  if (!token_matches(agents, first_header(request, "Authorization"))) {
    LocalAnswer refusal = text_response(401, kTokenRefusal);
    refusal.headers.emplace_back("WWW-Authenticate", "Bearer");
    return refusal;
  }
  if (token_shown) *token_shown = true;
  if (request.method != "POST" && request.method != "DELETE") {
    LocalAnswer refusal = text_response(405, "Use POST.");
    refusal.headers.emplace_back("Allow", "POST, DELETE");
    return refusal;
  }
  return std::nullopt;
}

LocalAnswer handle_local_request(AgentsState& agents, McpSessions& sessions, const LocalRequest& request) {
  const std::string* session = first_header(request, "Mcp-Session-Id");
  if (request.method == "DELETE") {
    if (session) {
      std::lock_guard lock(sessions.mutex);
      sessions.names.erase(*session);
    }
    return text_response(204, "");
  }
  McpContext context{agents, std::nullopt, sessions, std::nullopt};
  if (session) {
    std::lock_guard lock(sessions.mutex);
    auto it = sessions.names.find(*session);
    if (it != sessions.names.end()) context.session_name = it->second;
  }
  McpOutcome outcome = handle_mcp_body(request.body, context);
  switch (outcome.kind) {
    case McpOutcomeKind::ParseError: return json_response(outcome.value, std::nullopt, 400);
    case McpOutcomeKind::One:
    case McpOutcomeKind::Batch: return json_response(outcome.value, context.opened);
    case McpOutcomeKind::Nothing: break;
  }
  return text_response(202, "");
}

// --- the server ------------------------------------------------------------------------

struct LocalServer::Impl : std::enable_shared_from_this<LocalServer::Impl> {
  struct Connection {
    explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}
    beast::tcp_stream stream;
    bool waiting_for_request = true;  // waits for a request's header: may be closed to make room
    bool listed = true;               // still in `connections`
    bool token_shown = false;         // a request on it passed the token check: an agent's
  };
  // The answer of a request's own thread, handed back to the server's thread.
  struct Waiter {
    explicit Waiter(asio::io_context& io) : wake(io, asio::steady_timer::time_point::max()) {}
    asio::steady_timer wake;
    std::optional<LocalAnswer> answer;
  };

  explicit Impl(LocalLimits l) : limits(l), acceptor(io), accept_pause(io) {}

  LocalLimits limits;
  asio::io_context io;
  tcp::acceptor acceptor;
  asio::steady_timer accept_pause;
  std::atomic<std::size_t> pauses{0};
  std::atomic<std::size_t> open_count{0};
  uint16_t bound_port = 0;
  bool stopped = false;  // server thread only
  std::list<std::shared_ptr<Connection>> connections;  // server thread only
  std::shared_ptr<AgentsState> agents;
  std::shared_ptr<McpSessions> sessions;
  uint16_t configured_port = 0;

  void close_idle() {
    for (auto& c : connections) {
      if (c->waiting_for_request) c->stream.close();
    }
  }

  asio::awaitable<void> accept_loop() {
    auto self = shared_from_this();
    bool told = false;  // a failure of this run of failures is in the log
    for (;;) {
      error_code ec;
      tcp::socket socket = co_await fw::async_accept(acceptor, asio::redirect_error(asio::use_awaitable, ec));
      if (stopped || !acceptor.is_open()) break;
      if (ec) {
        // Out of descriptors, say: retrying at once would fail the same way.
        // The client waits in the backlog; a connection of ours that closes
        // ends the pause early.
        if (!told) log::warn(kLocalServerLog, "accepting an agent's connection failed: {}", ec.message());
        told = true;
        pauses.fetch_add(1);
        accept_pause.expires_after(limits.accept_pause);
        co_await accept_pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        continue;
      }
      told = false;
      // Room is made from the connections that never showed the token
      // first: strangers cannot push an agent's idle connection out.
      if (connections.size() >= limits.max_connections &&
          !fw::close_oldest_waiting_if(connections, open_count, [](const Connection& c) { return !c.token_shown; }) &&
          !fw::close_oldest_waiting(connections, open_count)) {
        asio::co_spawn(io, refuse(std::move(socket)), asio::detached);
        continue;
      }
      auto connection = std::make_shared<Connection>(std::move(socket));
      connections.push_back(connection);
      open_count.store(connections.size());
      auto where = std::prev(connections.end());
      asio::co_spawn(io, serve(connection, where), asio::detached);
    }
  }

  asio::awaitable<void> refuse(tcp::socket socket) {
    auto self = shared_from_this();
    beast::tcp_stream stream(std::move(socket));
    LocalAnswer busy = text_response(503, "");
    stream.expires_after(limits.write_timeout);
    co_await write(stream, busy, false, 11);
    error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  }

  static LocalRequest head_of(const http::request<http::string_body>& message) {
    LocalRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
    return request;
  }

  asio::awaitable<void> serve(std::shared_ptr<Connection> connection, std::list<std::shared_ptr<Connection>>::iterator where) {
    auto self = shared_from_this();
    beast::tcp_stream& stream = connection->stream;
    beast::flat_buffer buffer;
    bool drain = false;
    for (;;) {
      error_code ec;
      http::request_parser<http::string_body> parser;
      parser.header_limit(static_cast<std::uint32_t>(limits.max_header_bytes));
      // The body is looked at after the checks.
      parser.body_limit(std::numeric_limits<std::uint64_t>::max());
      connection->waiting_for_request = true;
      if (stopped) break;
      stream.expires_after(limits.header_timeout);
      co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      connection->waiting_for_request = false;
      if (ec == http::error::header_limit) {
        LocalAnswer refusal = text_response(431, "");
        stream.expires_after(limits.write_timeout);
        co_await write(stream, refusal, false, 11);
        break;
      }
      if (ec) break;
      const auto& head = parser.get();
      const unsigned version = head.version();
      LocalRequest request = head_of(head);
      bool keep_alive = head.keep_alive() && !stopped;

      std::optional<LocalAnswer> answer = check_local_head(*agents, request, configured_port, &connection->token_shown);
      if (!answer && request.method == "POST") {
        const auto length = parser.content_length();
        if (length && *length > kMaxMcpBody) {
          answer = too_large_answer();
        } else {
          parser.body_limit(kMaxMcpBody);
          // The body's deadline stops the read without closing the
          // connection (as the stream's own deadline would), so a body that
          // ends short of its length, or stops coming, is still answered.
          stream.expires_never();
          asio::steady_timer deadline(io);
          deadline.expires_after(limits.body_timeout);
          auto reading = std::make_shared<bool>(true);
          deadline.async_wait([connection, reading](error_code e) {
            if (e || !*reading) return;
            error_code ignored;
            connection->stream.socket().cancel(ignored);
          });
          co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
          *reading = false;
          deadline.cancel();
          if (ec) {
            // Past 1 MiB, or the read failed.
            answer = too_large_answer();
          } else {
            request.body = std::move(parser.get().body());
          }
        }
      }
      if (!answer) {
        stream.expires_never();
        answer = co_await run_call(request);
      }
      // A body left unread ends the connection after the answer.
      if (!parser.is_done()) {
        keep_alive = false;
        drain = true;
      }
      stream.expires_after(limits.write_timeout);
      const bool sent = co_await write(stream, *answer, keep_alive, version);
      if (!sent || !keep_alive) break;
    }
    error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    if (drain) {
      connection->waiting_for_request = true;  // nothing more is answered here: it may make room
      // Reads and drops what the client still sends until it closes (or the
      // header deadline passes), so that closing does not reset the
      // connection before the client has read the answer.
      stream.expires_after(limits.header_timeout);
      std::array<char, 16 * 1024> sink;
      error_code read_error;
      while (!read_error) {
        co_await stream.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, read_error));
      }
    }
    if (connection->listed) {
      connections.erase(where);
      open_count.store(connections.size());
    }
    stream.socket().close(ignored);
    accept_pause.cancel();  // a descriptor is free again
  }

  // Runs the request on a thread of its own and waits for its answer.
  asio::awaitable<LocalAnswer> run_call(LocalRequest& given) {
    LocalRequest request = std::move(given);
    auto waiter = std::make_shared<Waiter>(io);
    try {
      std::thread([self = shared_from_this(), waiter, request = std::move(request)]() mutable {
        pthread_setname_np(pthread_self(), "tobri-agents-ca");
        // A request that fails is answered as one dropped without an answer.
        LocalAnswer answer = text_response(500, "");
        fw::run_guarded("tobri_desktop_lib::agents::local", "an MCP request",
                        [&] { answer = handle_local_request(*self->agents, *self->sessions, request); });
        asio::post(self->io, [waiter, answer = std::move(answer)]() mutable {
          waiter->answer = std::move(answer);
          waiter->wake.cancel();
        });
      }).detach();
    } catch (const std::system_error&) {
      co_return text_response(500, "");
    }
    while (!waiter->answer) {
      error_code ec;
      co_await waiter->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    co_return std::move(*waiter->answer);
  }

  static asio::awaitable<bool> write(beast::tcp_stream& stream, LocalAnswer& answer, bool keep_alive, unsigned version) {
    http::response<http::string_body> response{static_cast<http::status>(answer.status), version};
    response.set(http::field::server, "tobri-galdrum");
    response.set(http::field::date, http_date());
    response.set(http::field::content_type, answer.content_type);
    for (const auto& [name, value] : answer.headers) response.set(name, value);
    response.keep_alive(keep_alive);
    response.body() = std::move(answer.body);
    response.prepare_payload();
    error_code ec;
    co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
    co_return !ec;
  }
};

Expected<std::shared_ptr<LocalServer>, std::string> LocalServer::open(uint16_t port, LocalLimits limits) {
  auto impl = std::make_shared<Impl>(limits);
  error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  fw::open_socket(impl->acceptor, endpoint.protocol(), ec);
  if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return unexpected(ec.message());
  impl->bound_port = impl->acceptor.local_endpoint(ec).port();
  return std::shared_ptr<LocalServer>(new LocalServer(std::move(impl)));
}

LocalServer::~LocalServer() { unblock(); }

uint16_t LocalServer::port() const { return impl_->bound_port; }

Expected<Ok, std::string> LocalServer::start(std::shared_ptr<AgentsState> agents, std::shared_ptr<McpSessions> sessions,
                                             uint16_t configured_port) {
  impl_->agents = std::move(agents);
  impl_->sessions = std::move(sessions);
  impl_->configured_port = configured_port;
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  try {
    std::thread([impl = impl_]() mutable {
      pthread_setname_np(pthread_self(), "tobri-agents-lo");
      impl->io.run();
      // The accept loop ended and the last connection closed.
      impl->agents.reset();
      impl->sessions.reset();
    }).detach();
  } catch (const std::system_error& e) {
    return unexpected(std::string(e.what()));
  }
  return Ok{};
}

void LocalServer::unblock() {
  // Holds the server weakly: once its thread has ended, a post that never
  // runs must not keep the server (and its io_context, which holds the post)
  // alive in a cycle.
  asio::post(impl_->io, [weak = std::weak_ptr<Impl>(impl_)] {
    const auto impl = weak.lock();
    if (!impl) return;
    impl->stopped = true;
    error_code ignored;
    impl->acceptor.close(ignored);
    impl->accept_pause.cancel();
    impl->close_idle();
  });
}

std::size_t LocalServer::accept_pauses() const { return impl_->pauses.load(); }
std::size_t LocalServer::open_connections() const { return impl_->open_count.load(); }

}  // namespace tobri::desktop
