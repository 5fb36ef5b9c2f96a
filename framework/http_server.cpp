// The HTTP server of the headless bridge and of the agents' local endpoint:
// one io_context on one thread, a coroutine per connection that reads a
// request, hands it to the handler and waits for the responder's answer
// before it writes it and reads the next.
//
// Answers may come from any thread. They are posted to the server's thread
// and matched to the waiting connection by a number; a connection that is
// gone by then has taken its number off the list, and the answer is dropped.
// An answer given on another thread is first written there, straight to the
// connection's socket, as far as the socket takes it without waiting: the
// client has it without a turn of the server's thread, which then only
// writes what is left (if anything) and reads the next request. The
// connection is idle meanwhile (its coroutine waits for the answer), and a
// lock on the request's exchange keeps the socket open while it is written.
//
// A connection's read buffer holds what the parser has not taken yet: a
// header, a chunk's size line, a chunked body's trailer. It is bounded by the
// header's limit; a body's bytes pass through it into the body, a piece at a
// time.
//
// Deadlines run on one timer of each connection, on the server's thread: the
// header from the moment the server waits for a request, the body after the
// header, the answer while it is written. A step sets its deadline without
// touching the timer when the timer is due no later; the timer, once due,
// closes the connection if the deadline has passed and otherwise waits again
// for it. So a kept-alive connection's requests do not arm and cancel a timer
// each. A server that answers a body that stops coming has the body's
// deadline cancel the read instead of closing the connection.
//
// Every byte of an answer the server's thread writes goes out through one
// loop that counts what the socket took: a writer's progress is known at any
// moment, and one whose client has stalled may be closed to make room.
//
// No temporary with a destructor is made inside a co_await expression (g++ 12
// destroys some of them twice); see scripts/check-co-await.sh.
#include "framework/http_server.h"

#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <list>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <mutex>

#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
// Beast's parser trips GCC 12's uninitialised-use analysis under the sanitizers
// (a boost::optional it fills before reading).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#pragma GCC diagnostic pop
#include <fmt/format.h>

#include "framework/guarded.h"
#include "framework/log.h"
#include "framework/log_repeats.h"
#include "framework/sockets.h"

namespace tobri::fw {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// The request a connection waits on an answer for, as the thread that
// answers sees it: where to write the answer, and how.
struct Exchange {
  std::mutex mutex;
  int socket = -1;  // -1 once the connection stopped waiting (guarded)
  bool keep_alive = false;
  unsigned version = 11;
  std::thread::id server_thread;
};

// A request waiting for its answer. Lives in the connection's coroutine.
struct Pending {
  Pending(asio::io_context& context, std::shared_ptr<Exchange> e)
      : wake(context, asio::steady_timer::time_point::max()), exchange(std::move(e)) {}
  ~Pending() {
    // From here on an answer is no longer written on the answering thread.
    std::lock_guard lock(exchange->mutex);
    exchange->socket = -1;
  }
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;
  asio::steady_timer wake;  // cancelled when the answer arrives
  std::shared_ptr<Exchange> exchange;
  std::optional<SchemeResponse> response;
  // The answer as written on the answering thread (header and body), and
  // how many of its bytes went out there; empty when it was not.
  std::string head;
  std::size_t written = 0;
};

// Fills a response's status line and fields as the server writes them.
template <class Response>
void fill_fields(Response& response, const SchemeResponse& answer, bool keep_alive) {
  response.result(static_cast<unsigned>(answer.status));
  for (const auto& [name, value] : answer.headers) {
    if (http::string_to_field(name) == http::field::content_length) continue;
    response.insert(name, value);
  }
  response.keep_alive(keep_alive);
}

// Whether an answer has a body the way a plain GET's answer has: then its
// header, written by Beast, and its body are the whole message.
bool plain_body(int status) { return status >= 200 && status != 204 && status != 304; }

// The header Beast writes for `answer` with a body of its size: the buffers
// of its fields' writer, as its stream output takes them, copied without a
// stream.
std::string header_text(const SchemeResponse& answer, bool keep_alive, unsigned version) {
  http::response<http::empty_body> response{http::status::ok, version};
  fill_fields(response, answer, keep_alive);
  response.content_length(answer.body_size());
  const auto& head = response.base();
  http::fields::writer writer{head, head.version(), head.result_int()};
  const auto buffers = writer.get();
  std::string text;
  text.reserve(beast::buffer_bytes(buffers));
  for (const auto piece : beast::buffers_range_ref(buffers)) {
    text.append(static_cast<const char*>(piece.data()), piece.size());
  }
  return text;
}

// The whole message Beast writes for an answer without a plain body (an
// interim or an empty answer: 1xx, 204, 304), whose framing Beast decides.
std::string message_text(SchemeResponse& answer, bool keep_alive, unsigned version) {
  http::response<http::string_body> response{http::status::ok, version};
  fill_fields(response, answer, keep_alive);
  response.body() = std::move(answer.body);
  response.prepare_payload();
  http::response_serializer<http::string_body> serializer(response);
  std::string text;
  error_code ec;
  while (!ec && !serializer.is_done()) {
    serializer.next(ec, [&](error_code&, const auto& buffers) {
      for (const auto part : beast::buffers_range_ref(buffers)) {
        text.append(static_cast<const char*>(part.data()), part.size());
      }
      serializer.consume(beast::buffer_bytes(buffers));
    });
  }
  return text;
}

// Writes what the socket takes at once of `head` then `body`, from `from`
// on; the count of bytes written by then.
std::size_t write_without_waiting(int socket, const std::string& head, const std::string& body, std::size_t from) {
  const std::size_t total = head.size() + body.size();
  while (from < total) {
    iovec parts[2];
    int count = 0;
    if (from < head.size()) {
      parts[count++] = {const_cast<char*>(head.data() + from), head.size() - from};
      parts[count++] = {const_cast<char*>(body.data()), body.size()};
    } else {
      parts[count++] = {const_cast<char*>(body.data() + (from - head.size())), total - from};
    }
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<std::size_t>(count);
    const ssize_t n = ::sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // full, or failed: the server's thread takes over
    from += static_cast<std::size_t>(n);
  }
  return from;
}

// A connection's socket, read and written as it is (its deadlines are the
// connection's own). Closing and cancelling report nothing.
struct Socket : tcp::socket {
  explicit Socket(tcp::socket socket) : tcp::socket(std::move(socket)) {}
  void close() {
    error_code ignored;
    tcp::socket::close(ignored);
  }
  void cancel() {
    error_code ignored;
    tcp::socket::cancel(ignored);
  }
};

// A stream's WebSocket ends its connection's socket as any TCP socket's
// (Beast finds this by the socket's type).
template <class Handler>
void async_teardown(beast::role_type role, Socket& socket, Handler&& handler) {
  websocket::async_teardown(role, static_cast<tcp::socket&>(socket), std::forward<Handler>(handler));
}

// An open connection, listed in the order it was accepted (one that is
// leaving: in the order it began to leave). It is in one of three groups:
// placed (it counts against the cap), on trial, or leaving.
struct Connection {
  using Clock = asio::steady_timer::clock_type;
  explicit Connection(tcp::socket socket)
      : stream(std::move(socket)), waiting_since(Clock::now()), watchdog(stream.get_executor()),
        accepted_at(waiting_since) {}
  Socket stream;
  // Waiting for a request, or inside its header.
  bool waiting_for_request = true;
  // Since when: its acceptance, or the end of its last answer.
  Clock::time_point waiting_since;
  // Bytes of the request it waits for have come (the server has begun to
  // read them), and when: from then on it is never closed to make room; a
  // head that has not come whole within the fresh grace may be refused.
  bool heard = false;
  Clock::time_point heard_at;
  bool listed = true;
  // No request's head has been read on it yet.
  bool fresh = true;
  // Refused with 503 to make room: the read under way on it was cancelled,
  // and what it reads next is the refusal.
  bool refused_for_room = false;
  // Refused, and its refusal's status line has not gone out yet: the
  // leaving room does not close it for another until it has (its write
  // ends within the linger).
  bool owes_status = false;
  // Accepted past the cap while every connection was busy: its first head is
  // read beside the cap, and it takes a place only once that head is known.
  bool on_trial = false;
  // Its head, read on trial, waits for a place to come free; woken through
  // `room_wait` when one may have.
  bool awaiting_place = false;
  asio::steady_timer* room_wait = nullptr;
  // Refused (or answered with its request left unread): it reads and drops
  // what its client still sends for a short while, and then closes.
  bool leaving = false;
  // A request on it passed the server's credentials (Standing::known).
  bool known = false;
  // Upgraded to a WebSocket the app streams to: it holds a seat of the
  // streams' room instead of a place, and is never closed to make room.
  bool streaming = false;
  // Its request under way holds a seat of the guests' share.
  bool guest = false;
  // Reading a request's body or writing an answer; since when its client has
  // moved less than HttpLimits::stall_bytes of it, and how much.
  bool reading_body = false;
  bool writing = false;
  Connection::Clock::time_point progress_since;
  std::size_t progress = 0;
  // Of the answer being written, the bytes of its header not gone out yet:
  // a writer is closed to make room only once its status line and fields
  // are the client's.
  std::size_t header_left = 0;
  // The deadline of the step under way; none (max) while the handler works.
  Clock::time_point deadline = Clock::time_point::max();
  // Past the deadline the step's read is cancelled (the body is then
  // answered) instead of the connection closed.
  bool cancel_at_deadline = false;
  // Closes the connection once the deadline has passed; due at `due` while
  // it waits, which is never after the deadline.
  asio::steady_timer watchdog;
  bool watching = false;
  Clock::time_point due;
  std::uint64_t watch = 0;  // the current wait; an earlier one's end is stale
  const Clock::time_point accepted_at;

  // Counts against the cap.
  bool placed() const { return listed && !on_trial && !leaving && !streaming; }
};

// The watchdog waits until the connection's deadline.
void watch_until_deadline(const std::shared_ptr<Connection>& connection) {
  connection->watching = true;
  connection->due = connection->deadline;
  const std::uint64_t watch = ++connection->watch;
  connection->watchdog.expires_at(connection->due);
  connection->watchdog.async_wait([connection, watch](const error_code& ec) {
    if (ec || watch != connection->watch) return;  // waited again, or the connection ended
    connection->watching = false;
    if (connection->deadline == Connection::Clock::time_point::max()) return;
    if (Connection::Clock::now() < connection->deadline) return watch_until_deadline(connection);
    if (connection->cancel_at_deadline) {
      connection->stream.cancel();  // the read under way ends with an error; the answer follows
      return;
    }
    connection->stream.close();  // the step under way ends with an error
  });
}

// The step under way on `connection` must end within `limit`.
void limit_to(const std::shared_ptr<Connection>& connection, std::chrono::milliseconds limit) {
  connection->deadline = Connection::Clock::now() + limit;
  connection->cancel_at_deadline = false;
  if (connection->watching && connection->due <= connection->deadline) return;
  watch_until_deadline(connection);
}

// No deadline while the handler works on the request.
void no_limit(Connection& connection) { connection.deadline = Connection::Clock::time_point::max(); }

// The connection has ended: its watchdog stops.
void stop_watching(Connection& connection) {
  ++connection.watch;
  connection.watching = false;
  connection.watchdog.cancel();
}

// Stops the connection's watchdog when it goes out of scope.
struct WatchEnds {
  Connection& connection;
  ~WatchEnds() { stop_watching(connection); }
};

using Parser = http::request_parser<http::string_body>;

// What reading the body does with bytes already in the read buffer, without
// a turn of the server's thread: hands them to the parser (as
// http::async_read_some would first). False when the parser needs bytes from
// the socket first; true otherwise, with `ec` what the parser made of them.
bool parse_buffered(Parser& parser, beast::flat_buffer& buffer, error_code& ec) {
  if (buffer.size() == 0) return false;
  const std::size_t used = parser.put(buffer.data(), ec);
  buffer.consume(used);
  if (ec != http::error::need_more) return true;
  ec = {};
  return false;
}
using Connections = std::list<std::shared_ptr<Connection>>;

// A request's head as the handler and the head check see it; no body yet.
SchemeRequest head_of(const http::request<http::string_body>& message) {
  SchemeRequest request;
  request.method = std::string(message.method_string());
  const std::string target(message.target());
  const auto question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string::npos) request.query = target.substr(question + 1);
  for (const auto& field : message) {
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  return request;
}

// The bytes of the body in its string as it is read: what the body holds of
// the server's memory.
std::size_t held_by(Parser& parser) { return parser.get().body().capacity(); }

// GET and HEAD take no body: one that is announced is never read.
bool takes_body(http::verb method) { return method != http::verb::get && method != http::verb::head; }

// Whether the client waits for "100 Continue" before it sends the body.
bool expects_continue(const http::request<http::string_body>& message) {
  return message.version() >= 11 && beast::iequals(message[http::field::expect], "100-continue");
}

// When the read buffer of a chunked body is full, it holds either an
// unfinished size line (with its extensions) or the last chunk's line
// ("0", all zeros) and an unfinished trailer: whether it is the trailer.
bool in_trailer(const beast::flat_buffer& buffer) {
  std::string_view unread(static_cast<const char*>(buffer.data().data()), buffer.size());
  if (unread.starts_with("\r\n")) unread.remove_prefix(2);  // the end of the chunk before
  const auto line_end = unread.find("\r\n");
  if (line_end == std::string_view::npos) return false;
  const std::string_view line = unread.substr(0, line_end);
  const auto digits_end = line.find_first_not_of('0');
  return digits_end != 0 && (digits_end == std::string_view::npos || line[digits_end] == ';' ||
                             line[digits_end] == ' ' || line[digits_end] == '\t');
}

// The server's own answer to what reading a body ended with: 413 past the
// body's size (or a size line past the header's), 431 for a trailer past the
// header's size; 0 for anything else.
int refusal_for(const error_code& ec, const Parser& parser, const beast::flat_buffer& buffer) {
  if (ec == http::error::header_limit) return 431;
  if (ec == http::error::body_limit) return 413;
  if (ec == http::error::buffer_overflow) return parser.is_header_done() && !in_trailer(buffer) ? 413 : 431;
  return 0;
}

// Accepting failed for want of descriptors or memory: retrying at once would
// fail the same way.
bool out_of_resources(const error_code& ec) {
  return ec == boost::system::errc::too_many_files_open || ec == boost::system::errc::too_many_files_open_in_system ||
         ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}

std::size_t quarter_of(std::size_t count) { return (count + 3) / 4; }

// The descriptors of the process that the servers leave to everything else
// (its files, the database, the window system, its children's pipes), and
// the most connections one server reads first heads on beside its cap.
constexpr std::size_t kKeptDescriptors = 256;
constexpr std::size_t kMostOnTrial = 4096;

// What a server holds beside its trial, whatever its clients do: its
// places, its streams, the leaving room, its listener and the one more on
// trial.
std::size_t fixed_sockets(const HttpLimits& limits) {
  return limits.max_connections + limits.max_streams + quarter_of(limits.max_connections) + 2;
}

// The servers open in this process, which share its descriptors: those
// whose trial is sized here, and what the others hold in all.
struct ServersOpen {
  std::mutex mutex;
  std::size_t sharing = 0;
  std::size_t fixed = 0;
};
ServersOpen& servers_open() {
  static ServersOpen servers;
  return servers;
}

// A server's trial room: an equal share, among the servers that size theirs
// here, of the descriptors under the soft limit that no server holds
// otherwise and that are not kept for the rest of the process; at least a
// quarter of the cap, at most kMostOnTrial.
std::size_t trial_room_for(const HttpLimits& limits, std::size_t descriptor_limit) {
  std::size_t sharing = 1;
  std::size_t fixed = 0;
  {
    auto& servers = servers_open();
    std::lock_guard lock(servers.mutex);
    sharing = std::max<std::size_t>(servers.sharing, 1);
    fixed = servers.fixed;
  }
  const std::size_t budget = descriptor_limit > kKeptDescriptors ? descriptor_limit - kKeptDescriptors : 0;
  const std::size_t share = budget > fixed ? (budget - fixed) / sharing : 0;
  return std::clamp(share, quarter_of(limits.max_connections), kMostOnTrial);
}

// The soft limit on this process's descriptors.
std::size_t soft_descriptor_limit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(files.rlim_cur);
}

}  // namespace

struct HttpServer::Core : std::enable_shared_from_this<HttpServer::Core> {
  using Clock = Connection::Clock;

  ~Core() {
    if (sharing_descriptors) {
      auto& servers = servers_open();
      std::lock_guard lock(servers.mutex);
      servers.sharing -= limits.max_on_trial == 0 ? 1 : 0;
      servers.fixed -= fixed_sockets(limits) + limits.max_on_trial;
    }
    // Destroys the suspended connections (and their Pending entries) while
    // the members they use still exist.
    connections.clear();
    trial_full.reset();
    accept_pause.reset();
    acceptor.reset();
    context.reset();
  }

  // Server thread only.
  void answer(uint64_t id, SchemeResponse response, std::string head, std::size_t written) {
    const auto it = pending.find(id);
    if (it == pending.end() || it->second->response) return;
    it->second->response = std::move(response);
    it->second->head = std::move(head);
    it->second->written = written;
    it->second->wake.cancel();
  }

  Responder responder_for(uint64_t id, std::shared_ptr<Exchange> exchange) {
    return Responder([weak = weak_from_this(), id, exchange = std::move(exchange)](SchemeResponse response) {
      const auto core = weak.lock();
      if (!core) return;
      std::string head;
      std::size_t written = 0;
      if (plain_body(response.status) && !response.file && std::this_thread::get_id() != exchange->server_thread) {
        std::lock_guard lock(exchange->mutex);
        if (exchange->socket >= 0) {
          head = header_text(response, exchange->keep_alive, exchange->version);
          written = write_without_waiting(exchange->socket, head, response.body, 0);
        }
      }
      asio::post(*core->context, [raw = core.get(), id, response = std::move(response), head = std::move(head),
                                  written]() mutable {
        raw->answer(id, std::move(response), std::move(head), written);
      });
    });
  }

  // --- room among the connections -------------------------------------------------------

  // Takes a connection off the list, out of the guests' share and out of its
  // group; a place it held may go to a head that waits for one.
  void unlist(Connections::iterator it) {
    Connection& connection = **it;
    const bool held_place = connection.placed();
    connection.listed = false;
    leave_guests(connection);
    leave_trial(connection);
    if (connection.leaving) {
      connection.leaving = false;
      --leaving;
    }
    if (connection.streaming) {
      connection.streaming = false;
      --streams;
    }
    connections.erase(it);
    open_count.store(connections.size());
    if (held_place) room_may_have_come();
  }

  void leave_trial(Connection& connection) {
    if (!connection.on_trial) return;
    connection.on_trial = false;
    --on_trial;
    if (on_trial <= trial_room()) trial_full->cancel();  // accepting goes on
  }

  // Closes a connection: its step under way ends with an error, and a head
  // of it that waits for a place wakes to see it.
  static void close(Connection& connection) {
    connection.stream.close();
    if (connection.room_wait) connection.room_wait->cancel();
  }

  // Closes the oldest listed connection that `pick` lets go and takes it off
  // the list. False when `pick` lets none go.
  template <class Pick>
  bool close_oldest(Pick pick) {
    for (auto it = connections.begin(); it != connections.end(); ++it) {
      if (!pick(**it)) continue;
      close(**it);
      unlist(it);
      return true;
    }
    return false;
  }

  // The listed connection that `pick` lets go with the least `key`; the end
  // when there is none.
  template <class Pick, class Key>
  Connections::iterator least(Pick pick, Key key) {
    auto found = connections.end();
    for (auto it = connections.begin(); it != connections.end(); ++it) {
      if (pick(**it) && (found == connections.end() || key(**it) < key(**found))) found = it;
    }
    return found;
  }

  // The connections that count against the cap: all but those on trial,
  // those leaving and the streams.
  std::size_t placed() const { return connections.size() - on_trial - leaving - streams; }

  // The connections whose first heads are read beside the cap: the server's
  // share of the descriptors (see trial_room_for()), or the limit given.
  std::size_t trial_room() const {
    return limits.max_on_trial > 0 ? limits.max_on_trial : trial_room_for(limits, descriptor_limit);
  }
  // Refused ones reading what their clients still send: a quarter of the cap.
  std::size_t leaving_room() const { return quarter_of(limits.max_connections); }

  // How long a connection that ends after an answer before its request was
  // read whole reads what its client still sends (and takes the server's own
  // refusal).
  std::chrono::milliseconds linger() const { return std::min(limits.linger, limits.header_timeout); }

  // How long a connection that waits with nothing sent keeps its place
  // against newcomers' heads, and a head has to come whole before it may be
  // refused to make room; never past the header's deadline, which closes it.
  std::chrono::milliseconds fresh_grace() const { return std::min(limits.fresh_grace, limits.header_timeout); }

  // Whether a connection waits for a request with nothing of it come: not
  // even bytes that the server has not looked at yet (it waits for the
  // socket to be readable before it reads). Such a one may be closed to make
  // room; a client that has sent anything gets an answer or 503. One whose
  // client has closed its end is silent too.
  static bool silent(const Connection& c) {
    if (!c.waiting_for_request || c.heard) return false;
    Socket& socket = const_cast<Socket&>(c.stream);
    if (!socket.is_open()) return true;
    char byte;
    ssize_t n;
    do {
      n = ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n <= 0;
  }

  // From when a placed connection may give its place to a head read on
  // trial: one that waits with nothing sent at once, but one that has sent
  // nothing yet only once its grace has passed since it was accepted; one
  // inside a head, refused with 503, once the head has not come whole within
  // the grace; one whose client has stalled, sending
  // its body (refused with 503) or taking its answer (closed once the
  // answer's header is out), once its stall window has passed; never one
  // whose request is with the handler, whose answer may be written to its
  // socket from another thread.
  Clock::time_point room_from(const Connection& c) const {
    if (c.waiting_for_request && c.heard) return c.heard_at + fresh_grace();
    if (c.waiting_for_request) return c.fresh ? c.accepted_at + fresh_grace() : Clock::time_point::min();
    if (c.reading_body || (c.writing && c.header_left == 0)) return c.progress_since + limits.stall_window;
    return Clock::time_point::max();
  }

  // Waits with nothing sent, past the grace of one that has sent nothing yet.
  bool idle_past_grace(const Connection& c, Clock::time_point now) const {
    return c.waiting_for_request && !c.heard && room_from(c) <= now;
  }
  bool slow_head(const Connection& c, Clock::time_point now) const {
    return c.waiting_for_request && c.heard && room_from(c) <= now;
  }
  bool stalled(const Connection& c, Clock::time_point now) const {
    return (c.reading_body || c.writing) && room_from(c) <= now;
  }

  // Closes the connection that `pick` lets go which has waited longest with
  // nothing sent; one whose bytes have come meanwhile is left alone. False
  // when there is none. `pick` lets go only connections that wait for a
  // request with nothing of it read (see silent()); the first one looked at
  // has almost always sent nothing, so this is one pass over the list, and
  // at most one more to order the rest when it has not.
  template <class Pick>
  bool close_longest_silent(Pick pick) {
    const auto picked = [&](const Connection& c) { return c.waiting_for_request && !c.heard && pick(c); };
    const auto since = [](const Connection& c) { return c.waiting_since; };
    const auto first = least(picked, since);
    if (first == connections.end()) return false;
    if (silent(**first)) {
      close(**first);
      unlist(first);
      return true;
    }
    std::vector<Connections::iterator> rest;
    for (auto it = connections.begin(); it != connections.end(); ++it) {
      if (it != first && picked(**it)) rest.push_back(it);
    }
    std::sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return (*a)->waiting_since < (*b)->waiting_since; });
    for (const auto it : rest) {
      if (!silent(**it)) continue;
      close(**it);
      unlist(it);
      return true;
    }
    return false;
  }

  // Refuses a connection with 503 to make room: it leaves its place (or the
  // trial) now, and the read under way on it ends with the refusal.
  void refuse_for_room(Connections::iterator it) {
    Connection& connection = **it;
    connection.refused_for_room = true;
    connection.owes_status = true;
    start_leaving(connection, it);
    connection.stream.cancel();
  }

  // Refuses the connection that `pick` lets go whose `key` is least. False
  // when there is none.
  template <class Pick, class Key>
  bool refuse_least(Pick pick, Key key) {
    const auto it = least(pick, key);
    if (it == connections.end()) return false;
    refuse_for_room(it);
    return true;
  }

  // Room for a connection just accepted past the cap: the place of the
  // stranger's connection that has waited longest with nothing sent (one
  // that has sent nothing yet once its grace has passed). Anything else room is made of waits for a newcomer's head.
  // False when there is none.
  bool make_room_at_accept() {
    const auto now = Clock::now();
    return close_longest_silent([&](const Connection& c) { return c.placed() && !c.known && idle_past_grace(c, now); });
  }

  // Room for a request whose head was read on trial, made now: the place of
  // the connection that has waited longest with nothing sent (one that has
  // sent nothing yet once its grace has passed), a stranger's before a known
  // client's (and no known client's while a stranger's waits within its
  // grace); else of the head that has taken
  // longest past the grace to come (refused with 503); else of the oldest
  // stalled body (refused with 503); else of the oldest stalled writer whose
  // answer's header is out (closed). False when there is none.
  bool make_room(Clock::time_point now) {
    if (close_longest_silent([&](const Connection& c) { return c.placed() && !c.known && idle_past_grace(c, now); })) {
      return true;
    }
    const bool stranger_waits = std::any_of(connections.begin(), connections.end(), [](const auto& c) {
      return c->placed() && !c->known && c->waiting_for_request && !c->heard;
    });
    if (!stranger_waits &&
        close_longest_silent([&](const Connection& c) { return c.placed() && c.known && idle_past_grace(c, now); })) {
      return true;
    }
    if (refuse_least([&](const Connection& c) { return c.placed() && slow_head(c, now); },
                     [](const Connection& c) { return c.heard_at; })) {
      return true;
    }
    if (refuse_least([&](const Connection& c) { return c.placed() && c.reading_body && stalled(c, now); },
                     [](const Connection& c) { return c.progress_since; })) {
      return true;
    }
    return close_oldest([&](const Connection& c) { return c.placed() && c.writing && stalled(c, now); });
  }

  // When make_room() may next find room for a head of `standing` that it
  // cannot find now: the first end of the grace of a connection that waits
  // (with nothing sent, or inside a head) and, for a known client's head, of
  // the stall window of one reading a body; max when none is coming. (A
  // writer's stall window is not waited for: a download read slowly may keep
  // going for long.)
  Clock::time_point next_room(Clock::time_point now, Standing standing) const {
    auto next = Clock::time_point::max();
    for (const auto& c : connections) {
      const bool coming = c->waiting_for_request || (c->reading_body && standing == Standing::known);
      if (!c->placed() || !coming) continue;
      const auto from = room_from(*c);
      if (from > now) next = std::min(next, from);
    }
    return next;
  }

  // Room for a known client's request when every connection is busy: the
  // oldest connection writing an answer to a stranger, else to a guest, once
  // the answer's header is out; a known client's is never closed for
  // another. (One whose request is with the handler is not closed: its
  // answer may be written to its socket from another thread.) False when
  // there is none.
  bool make_room_for_known() {
    const auto header_out = [](const Connection& c) { return c.placed() && c.writing && c.header_left == 0; };
    if (close_oldest([&](const Connection& c) { return header_out(c) && !c.known && !c.guest; })) return true;
    return close_oldest([&](const Connection& c) { return header_out(c) && !c.known; });
  }

  // Room on a full trial for one more newcomer: the one there that has sent
  // nothing since its grace passed (the longest waiting) is closed; else the
  // one whose head has taken longest past the grace to come is refused with
  // 503; else the one there that has waited longest with nothing sent is
  // closed. (A newcomer whose head comes a moment after its connection
  // keeps its seat while slow heads hold the trial.) A head read there,
  // waiting for a place, is never taken. False when there is none.
  bool make_trial_room() {
    const auto now = Clock::now();
    return close_longest_silent([&](const Connection& c) { return c.on_trial && room_from(c) <= now; }) ||
           refuse_slow_head_on_trial() || close_longest_silent([](const Connection& c) { return c.on_trial; });
  }
  bool refuse_slow_head_on_trial() {
    const auto now = Clock::now();
    return refuse_least([&](const Connection& c) { return c.on_trial && slow_head(c, now); },
                        [](const Connection& c) { return c.heard_at; });
  }

  // When make_trial_room() may next refuse a head on trial that it cannot
  // now: the first end of the grace of a head coming there; max when none.
  Clock::time_point next_trial_room() const {
    auto next = Clock::time_point::max();
    for (const auto& c : connections) {
      if (c->on_trial && c->waiting_for_request && c->heard) next = std::min(next, room_from(*c));
    }
    return next;
  }

  // A connection on trial whose head was read takes its place: a free one,
  // else one make_room() gives, else for a known client's request one that
  // make_room_for_known() gives. Failing those it waits for the first place
  // that comes free or may be made, for at most the fresh grace (a known
  // client's for at most the stall window, when that is longer). False when
  // none came, or the connection was closed meanwhile.
  asio::awaitable<bool> take_place(std::shared_ptr<Connection> connection, Standing standing) {
    const std::chrono::milliseconds longest =
        standing == Standing::known ? std::max<std::chrono::milliseconds>(fresh_grace(), limits.stall_window)
                                    : fresh_grace();
    const auto give_up = Clock::now() + longest;
    no_limit(*connection);  // bounded here instead
    asio::steady_timer wake(*context);
    struct Awaiting {
      Core& core;
      Connection& connection;
      ~Awaiting() {
        if (!connection.awaiting_place) return;
        connection.awaiting_place = false;
        connection.room_wait = nullptr;
        --core.awaiting;
      }
    } awaiting_ends{*this, *connection};
    for (;;) {
      if (!connection->stream.is_open() || winding_down) co_return false;
      const auto now = Clock::now();
      if (placed() < limits.max_connections || make_room(now) ||
          (standing == Standing::known && make_room_for_known())) {
        leave_trial(*connection);
        co_return true;
      }
      const auto next = next_room(now, standing);
      if (next > give_up) co_return false;
      connection->awaiting_place = true;
      connection->room_wait = &wake;
      ++awaiting;
      wake.expires_at(next);
      error_code ec;
      co_await wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      connection->awaiting_place = false;
      connection->room_wait = nullptr;
      --awaiting;
    }
  }

  // A place may have come free, or a connection that may make room: the
  // heads that wait for a place try again, known clients' first.
  void room_may_have_come() {
    if (awaiting == 0) return;
    for (const bool known : {true, false}) {
      for (const auto& c : connections) {
        if (c->awaiting_place && c->known == known) c->room_wait->cancel();
      }
    }
  }

  // A refused connection leaves its place or the trial: it holds neither,
  // and it reads what its client still sends in the leaving room, the oldest
  // there whose refusal's status line is out closed when it is full (while
  // every one there still owes its status line, the room holds one more
  // until one has sent it).
  // (`where` is the connection's place in the list while it is listed; once
  // it is not, `where` is not looked at.)
  void start_leaving(Connection& connection, Connections::iterator where) {
    if (!connection.listed || connection.leaving) return;
    const bool held_place = connection.placed();
    leave_trial(connection);
    if (leaving >= leaving_room()) close_oldest([](const Connection& c) { return c.leaving && status_out(c); });
    connection.leaving = true;
    ++leaving;
    connections.splice(connections.end(), connections, where);  // the newest to leave
    if (held_place) room_may_have_come();
  }

  // Whether a leaving connection's refusal has given its client the status
  // line (or it had its answer before it left).
  static bool status_out(const Connection& c) { return !c.owes_status || (c.writing && c.header_left == 0); }

  // The guests' requests keep at most three quarters of the connections busy:
  // a quarter stays for the server's own clients.
  std::size_t guest_share() const {
    const std::size_t kept = (limits.max_connections + 3) / 4;
    return limits.max_connections > kept ? limits.max_connections - kept : 1;
  }

  // A seat of the guests' share for the request under way on `connection`;
  // when the share is full, a guest's stalled writer makes room. False when
  // there is none.
  bool seat_guest(Connection& connection) {
    if (guests_busy >= guest_share()) {
      const auto now = Clock::now();
      if (!close_oldest([&](const Connection& c) { return c.guest && stalled(c, now); })) return false;
    }
    connection.guest = true;
    ++guests_busy;
    return true;
  }
  void leave_guests(Connection& connection) {
    if (!connection.guest) return;
    connection.guest = false;
    --guests_busy;
  }
  // Gives the request's seat back when the request is over.
  struct GuestSeat {
    Core& core;
    Connection& connection;
    ~GuestSeat() { core.leave_guests(connection); }
  };

  // A failure to accept, in the log at most once a minute with the count of
  // failures since the line before (log::RepeatedFailure): a run of them
  // (out of descriptors, say) must not rotate the user's log away.
  void accept_failed(const error_code& ec) { accept_failure->failed("accepting a connection failed: {}", ec.message()); }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      // More than the trial's room is on trial: one more that nothing there
      // made room for (newcomers wait in the backlog until one there is
      // placed or refused, or a head there has taken its grace to come), or
      // more, the room having shrunk as another server opened (the trial
      // makes room as for a newcomer, down to the one more).
      while (on_trial > trial_room() && acceptor->is_open()) {
        if (on_trial > trial_room() + 1 ? make_trial_room() : refuse_slow_head_on_trial()) continue;
        error_code ignored;
        trial_full->expires_at(next_trial_room());
        co_await trial_full->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
      }
      if (!acceptor->is_open()) co_return;
      error_code ec;
      tcp::socket socket = co_await fw::async_accept(*acceptor, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
        accept_failed(ec);
        if (out_of_resources(ec)) {
          // The connection waits in the backlog; a connection of ours that
          // closes frees a descriptor and ends the pause early.
          pauses.fetch_add(1);
          accept_pause->expires_after(limits.accept_pause);
          co_await accept_pause->async_wait(asio::redirect_error(asio::use_awaitable, ec));
          if (!acceptor->is_open()) co_return;
        }
        continue;
      }
      accept_failure->ended();
      accepted.fetch_add(1);
      auto connection = std::make_shared<Connection>(std::move(socket));
      // A place that has come free goes to a head that waits for one first.
      const bool has_place =
          awaiting == 0 && (placed() < limits.max_connections || make_room_at_accept());
      if (!has_place) {
        // This one's head decides. When as many are on trial as may be, one
        // there makes room; when none can, this one is the one more, and
        // accepting waits (above).
        if (on_trial >= trial_room()) make_trial_room();
        connection->on_trial = true;
        ++on_trial;
      }
      connections.push_back(connection);
      open_count.store(connections.size());
      asio::co_spawn(*context, serve(std::move(connection), std::prev(connections.end())), asio::detached);
    }
  }

  // --- the bodies held at once ----------------------------------------------------------

  // Takes `bytes` of the bodies' budget; false when they do not fit. Any thread.
  bool take(std::size_t bytes) {
    std::size_t now = bodies_held.load();
    do {
      if (bytes > limits.max_bodies_bytes - now) return false;
    } while (!bodies_held.compare_exchange_weak(now, now + bytes));
    return true;
  }
  // Gives back what take() took, the whole of one request's share at once.
  // Any thread.
  void give_back(std::size_t bytes) {
    bodies_held -= bytes;
    if (bytes >= kLargeHold) {
      asio::post(*context, [raw = this] {
        if (raw->large_hold_ended) raw->large_hold_ended();
      });
    }
  }

  // A request's share of the bytes of bodies held at once; given back when
  // the request is over.
  struct BodyShare {
    explicit BodyShare(Core& c) : core(c) {}
    ~BodyShare() {
      if (held > 0) core.give_back(held);
    }
    BodyShare(const BodyShare&) = delete;
    BodyShare& operator=(const BodyShare&) = delete;
    // Grows the share to `bytes`; false when that does not fit.
    bool grow_to(std::size_t bytes) {
      if (bytes <= held) return true;
      if (!core.take(bytes - held)) return false;
      held = bytes;
      return true;
    }
    Core& core;
    std::size_t held = 0;
  };

  // --- reading a request ----------------------------------------------------------------

  // What reading a request came to: its head (and body), the answer the head
  // check gave, or the server's own refusal; `ec` set when the connection
  // ends without an answer.
  struct Reading {
    SchemeRequest request;
    std::optional<SchemeResponse> early;
    // The subprotocol of a stream the head check asked for.
    std::optional<std::string> stream;
    int refusal = 0;  // 413, 431 or 503
    error_code ec;
  };

  // Reads a request's head, checks it, and reads its body when it may be
  // read.
  asio::awaitable<void> read_request(std::shared_ptr<Connection> connection, beast::flat_buffer& buffer,
                                     Parser& parser, BodyShare& share, Reading& reading) {
    parser.header_limit(static_cast<std::uint32_t>(limits.max_header_bytes));
    // A declared length is held to the body's limit here, or after the head's
    // checks. (Beast compares a declared length with an unset limit as with a
    // limit below it.)
    const std::uint64_t no_limit_yet = std::numeric_limits<std::uint64_t>::max();
    parser.body_limit(style.length_before_checks ? limits.max_body_bytes : no_limit_yet);
    connection->waiting_for_request = true;
    // A request that came with the one before has come already.
    connection->heard = buffer.size() > 0;
    if (connection->heard) connection->heard_at = Clock::now();
    if (!connection->fresh) {
      connection->waiting_since = Clock::now();
      room_may_have_come();  // it may make room once its grace has passed
    }
    limit_to(connection, limits.header_timeout);
    if (!connection->heard) {
      // Nothing is read before the socket has something: until then what
      // comes stays with the socket, where room-making looks for it.
      co_await connection->stream.async_wait(tcp::socket::wait_read,
                                             asio::redirect_error(asio::use_awaitable, reading.ec));
      connection->heard = true;
      connection->heard_at = Clock::now();
    }
    if (!reading.ec && !connection->refused_for_room) {
      co_await http::async_read_header(connection->stream, buffer, parser,
                                       asio::redirect_error(asio::use_awaitable, reading.ec));
    }
    connection->waiting_for_request = false;
    connection->fresh = false;
    room_may_have_come();  // it no longer makes room: a head waiting for it may as well know now
    if (connection->refused_for_room) {
      reading.refusal = 503;
      co_return;
    }
    if (reading.ec) {
      reading.refusal = refusal_for(reading.ec, parser, buffer);
      co_return;
    }
    reading.request = head_of(parser.get());
    HeadVerdict verdict = check_head(reading.request);
    if (verdict.standing == Standing::known) connection->known = true;
    if (verdict.stream && !verdict.answer) {
      // A stream takes a seat of the streams' room, not a place: the pages'
      // streams never keep their calls out.
      if (!stream_handler || streams >= limits.max_streams) {
        reading.refusal = 503;
        co_return;
      }
      const bool held_place = connection->placed();
      leave_trial(*connection);
      connection->streaming = true;
      ++streams;
      if (held_place) room_may_have_come();
      reading.stream = std::move(verdict.stream);
      co_return;
    }
    if (connection->on_trial) {
      const bool placed_now = co_await take_place(connection, verdict.standing);
      if (!placed_now) {
        // Closed while it waited, to make room on trial or winding down: it
        // ends without an answer. Otherwise no place came: 503.
        if (!connection->stream.is_open()) {
          reading.ec = asio::error::operation_aborted;
        } else {
          reading.refusal = 503;
        }
        co_return;
      }
    }
    if (verdict.answer) {
      reading.early = std::move(verdict.answer);
      co_return;
    }
    if (verdict.standing == Standing::guest && !seat_guest(*connection)) {
      reading.refusal = 503;
      co_return;
    }
    if (parser.is_done() || !takes_body(parser.get().method())) co_return;
    co_await read_body(connection, buffer, parser, share, reading);
  }

  // The body, only for a request its head did not answer, and only as far as
  // its size and the bodies held at once leave room.
  asio::awaitable<void> read_body(std::shared_ptr<Connection> connection, beast::flat_buffer& buffer,
                                  Parser& parser, BodyShare& share, Reading& reading) {
    const auto declared = parser.content_length();
    if (declared && *declared > limits.max_body_bytes) {
      reading.refusal = 413;
      co_return;
    }
    parser.body_limit(limits.max_body_bytes);
    if (!share.grow_to(declared.value_or(0))) {
      reading.refusal = 503;
      co_return;
    }
    error_code& ec = reading.ec;
    if (expects_continue(parser.get())) {
      http::response<http::empty_body> go_on{http::status::continue_, parser.get().version()};
      limit_to(connection, limits.write_timeout);
      co_await http::async_write(connection->stream, go_on, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
    }
    limit_to(connection, limits.body_timeout);
    connection->cancel_at_deadline = style.answer_unfinished_body;
    // A client that stops sending its body holds its place no longer than
    // the stall window once another request needs it.
    Moving moving(*this, *connection, &Connection::reading_body, 0);
    while (!ec && !parser.is_done() && !connection->refused_for_room) {
      // Most bodies came in with their header: the parser takes them at once.
      if (!parse_buffered(parser, buffer, ec)) {
        const std::size_t n = co_await http::async_read_some(connection->stream, buffer, parser,
                                                             asio::redirect_error(asio::use_awaitable, ec));
        took(*connection, n);
      }
      if (!ec && !share.grow_to(held_by(parser))) {
        reading.refusal = 503;
        co_return;
      }
    }
    connection->cancel_at_deadline = false;
    if (connection->refused_for_room) {
      reading.refusal = 503;
      co_return;
    }
    if (!ec) co_return;
    reading.refusal = refusal_for(ec, parser, buffer);
    // A body that stopped coming or ended early, on a server that answers it.
    if (reading.refusal == 0 && style.answer_unfinished_body && connection->stream.is_open()) reading.refusal = 413;
  }

  // --- serving a connection -------------------------------------------------------------

  asio::awaitable<void> serve(std::shared_ptr<Connection> connection, Connections::iterator where) {
    beast::flat_buffer buffer(limits.max_header_bytes);
    WatchEnds watch_ends{*connection};
    bool refused = false;  // the connection ends with what the client still sends read and dropped
    bool lingering = false;  // its last deadline, HttpLimits::linger at most, is set
    while (!winding_down) {
      Parser parser;
      BodyShare share(*this);
      GuestSeat seat{*this, *connection};
      Reading reading;
      co_await read_request(connection, buffer, parser, share, reading);
      if (reading.refusal) {
        // Refused, it holds no place nor a seat on trial: it leaves.
        connection->owes_status = true;
        start_leaving(*connection, where);
        SchemeResponse answer = refusal_answer(reading.refusal);
        // The refusal and what the client sends after it, together.
        limit_to(connection, std::min(limits.write_timeout, linger()));
        lingering = true;
        refused = co_await write(*connection, answer, false, false, 11);
        connection->owes_status = false;
        break;
      }
      // The client closed, went past a deadline, sent what is not HTTP, or
      // the connection was closed to make room.
      if (reading.ec) break;
      if (reading.stream) {
        co_await run_stream(connection, parser, std::move(*reading.stream), std::move(reading.request));
        break;
      }
      // A body left unread (a GET's or a HEAD's, or one refused on its head)
      // ends the connection after the answer.
      const bool unread = !parser.is_done();
      const bool keep_alive = !unread && parser.get().keep_alive() && !winding_down;
      const bool head = parser.get().method() == http::verb::head;
      const unsigned version = parser.get().version();
      bool sent = false;
      if (reading.early) {
        limit_to(connection, limits.write_timeout);
        sent = co_await write(*connection, *reading.early, keep_alive, head, version);
      } else {
        reading.request.body = std::move(parser.get().body());
        sent = co_await handle(connection, reading.request, keep_alive, head, version);
      }
      if (sent && unread) refused = true;
      if (!sent || !keep_alive) break;
    }
    if (refused) {
      start_leaving(*connection, where);
      if (!lingering) limit_to(connection, linger());
      co_await drain(connection->stream);
    } else {
      error_code ignored;
      connection->stream.shutdown(tcp::socket::shutdown_send, ignored);
    }
    if (connection->listed) unlist(where);
    connection->stream.close();
    accept_pause->cancel();  // a descriptor is free again
  }

  // Hands the request to the handler, waits for its answer and writes it;
  // whether it was sent.
  asio::awaitable<bool> handle(std::shared_ptr<Connection> connection, SchemeRequest& request, bool keep_alive,
                               bool head, unsigned version) {
    no_limit(*connection);
    auto exchange = std::make_shared<Exchange>();
    if (!head) exchange->socket = connection->stream.native_handle();
    exchange->keep_alive = keep_alive;
    exchange->version = version;
    exchange->server_thread = std::this_thread::get_id();
    Pending waiting(*context, exchange);
    const uint64_t id = next_id++;
    pending.emplace(id, &waiting);
    struct Unlist {
      Core* core;
      uint64_t id;
      ~Unlist() { core->pending.erase(id); }
    } unlist{this, id};

    try {
      handler(std::move(request), responder_for(id, std::move(exchange)));
    } catch (const std::exception&) {
      // The responder the handler dropped has answered 500.
    }
    while (!waiting.response) {
      error_code ec;
      co_await waiting.wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    limit_to(connection, limits.write_timeout);
    if (waiting.head.empty()) {
      const bool sent = co_await write(*connection, *waiting.response, keep_alive, head, version);
      co_return sent;
    }
    const bool sent = co_await write_rest(*connection, waiting.head, waiting.response->body, waiting.written);
    co_return sent;
  }

  // The head check's verdict on a request's head.
  HeadVerdict check_head(const SchemeRequest& head) {
    if (!head_check) return {};
    try {
      return head_check(head);
    } catch (const std::exception&) {
      return SchemeResponse{500, {}, {}};
    }
  }

  // The server's own answer with `status`, in this server's words.
  SchemeResponse refusal_answer(int status) const {
    if (style.refusal) return style.refusal(status);
    return SchemeResponse{status, {}, {}};
  }

  // After an answer that ends the connection before its request was read
  // whole: reads and drops what the client still sends until it closes (or
  // the deadline the caller set passes, HttpLimits::linger at most), so that
  // closing does not reset the connection before the client has read the
  // answer.
  static asio::awaitable<void> drain(Socket& stream) {
    error_code ec;
    stream.shutdown(tcp::socket::shutdown_send, ec);
    std::array<char, 16 * 1024> sink;
    while (!ec) {
      co_await stream.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
    }
  }

  // --- writing an answer ----------------------------------------------------------------

  // The client took `bytes` more of the answer.
  void took(Connection& connection, std::size_t bytes) {
    connection.header_left -= std::min(bytes, connection.header_left);
    connection.progress += bytes;
    if (connection.progress < limits.stall_bytes) return;
    connection.progress = 0;
    connection.progress_since = Clock::now();
  }

  // Marks `connection` as reading a request's body or writing an answer (the
  // flag `what`) for as long as it lives, its client's progress counted
  // from `already` bytes.
  struct Moving {
    Moving(Core& core, Connection& c, bool Connection::*w, std::size_t already) : connection(c), what(w) {
      connection.*what = true;
      connection.progress = 0;
      connection.progress_since = Clock::now();
      core.took(connection, already);
    }
    ~Moving() { connection.*what = false; }
    Moving(const Moving&) = delete;
    Moving& operator=(const Moving&) = delete;
    Connection& connection;
    bool Connection::*what;
  };

  // Writes `first` then `second` whole, as the socket takes them.
  asio::awaitable<bool> send(Connection& connection, asio::const_buffer first, asio::const_buffer second) {
    std::array<asio::const_buffer, 2> parts{first, second};
    for (;;) {
      if (parts[0].size() == 0) parts = {parts[1], asio::const_buffer()};
      if (parts[0].size() == 0) co_return true;
      error_code ec;
      const std::size_t n =
          co_await connection.stream.async_write_some(parts, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return false;
      took(connection, n);
      const std::size_t from_first = std::min(n, parts[0].size());
      parts[0] += from_first;
      parts[1] += n - from_first;
    }
  }

  asio::awaitable<bool> write(Connection& connection, SchemeResponse& answer, bool keep_alive, bool head,
                              unsigned version) {
    Moving writing(*this, connection, &Connection::writing, 0);
    if (!plain_body(answer.status) && !head && !answer.file) {
      const std::string text = message_text(answer, keep_alive, version);
      connection.header_left = text.size();
      const bool sent = co_await send(connection, asio::buffer(text), asio::const_buffer());
      co_return sent;
    }
    const std::string text = header_text(answer, keep_alive, version);
    connection.header_left = text.size();
    if (head) {
      const bool sent = co_await send(connection, asio::buffer(text), asio::const_buffer());
      co_return sent;
    }
    if (answer.file) {
      const bool header_sent = co_await send(connection, asio::buffer(text), asio::const_buffer());
      if (!header_sent) co_return false;
      const bool sent = co_await write_file(connection, *answer.file);
      co_return sent;
    }
    const bool sent = co_await send(connection, asio::buffer(text), asio::buffer(answer.body));
    co_return sent;
  }

  // A file's bytes, read a piece at a time as the client takes them: what
  // an answer holds of memory is one piece, whatever the file's size. A file
  // that ends early or cannot be read ends the connection (the client sees
  // fewer bytes than the length it was told).
  asio::awaitable<bool> write_file(Connection& connection, const FileBody& file) {
    std::vector<char> block(64 * 1024);
    for (std::uint64_t at = 0; at < file.size();) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), file.size() - at));
      const long got = file.read_at(block.data(), want, at);
      if (got <= 0) co_return false;
      const bool sent =
          co_await send(connection, asio::buffer(block.data(), static_cast<std::size_t>(got)), asio::const_buffer());
      if (!sent) co_return false;
      at += static_cast<std::uint64_t>(got);
    }
    co_return true;
  }

  // The part of an answer that the answering thread could not write.
  asio::awaitable<bool> write_rest(Connection& connection, const std::string& head, const std::string& body,
                                   std::size_t written) {
    Moving writing(*this, connection, &Connection::writing, written);
    connection.header_left = head.size() - std::min(written, head.size());
    asio::const_buffer first = asio::buffer(head);
    asio::const_buffer second = asio::buffer(body);
    if (written < head.size()) {
      first += written;
    } else {
      first = asio::const_buffer();
      second += written - head.size();
    }
    const bool sent = co_await send(connection, first, second);
    co_return sent;
  }

  // --- streams --------------------------------------------------------------------------

  // A stream as the app holds it, and its writer's state on the server's
  // thread.
  struct StreamState final : Stream, std::enable_shared_from_this<StreamState> {
    explicit StreamState(std::weak_ptr<Core> owner) : core(std::move(owner)) {}
    void wake() override {
      if (finished.load() || wake_posted.exchange(true)) return;
      on_server([](StreamState& state) {
        state.wake_posted = false;
        state.woken = true;
      });
    }
    void close(std::string reason) override {
      if (finished.load()) return;
      if (reason.size() > 123) reason.resize(123);
      on_server([reason = std::move(reason)](StreamState& state) mutable {
        if (!state.close_reason) state.close_reason = std::move(reason);
      });
    }
    bool ended() const override { return finished.load(); }

    // Runs `change` on the server's thread and wakes the writer; nothing
    // once the server is gone.
    template <class Change>
    void on_server(Change change) {
      const auto owner = core.lock();
      if (!owner) return;
      asio::post(*owner->context, [self = shared_from_this(), change = std::move(change)]() mutable {
        change(*self);
        if (self->waiting) self->waiting->cancel();
      });
    }

    std::weak_ptr<Core> core;
    std::atomic<bool> finished{false};
    std::atomic<bool> wake_posted{false};
    // Server thread only:
    bool woken = true;  // the source is asked at the start
    std::optional<std::string> close_reason;
    asio::steady_timer* waiting = nullptr;  // the writer's wait for news
  };

  // The WebSocket handshake, then the client's frames read (and dropped)
  // here while the writer sends the source's messages, until either ends.
  asio::awaitable<void> run_stream(std::shared_ptr<Connection> connection, Parser& parser, std::string protocol,
                                   SchemeRequest head) {
    websocket::stream<Socket&> ws(connection->stream);
    ws.set_option(websocket::stream_base::decorator([protocol](websocket::response_type& response) {
      if (!protocol.empty()) response.set(http::field::sec_websocket_protocol, protocol);
    }));
    ws.read_message_max(kStreamMessageBytes);
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = limits.write_timeout;
    timeouts.idle_timeout = kStreamIdle;
    timeouts.keep_alive_pings = true;
    ws.set_option(timeouts);
    error_code ec;
    limit_to(connection, limits.write_timeout);
    co_await ws.async_accept(parser.get(), asio::redirect_error(asio::use_awaitable, ec));
    no_limit(*connection);
    if (ec) co_return;

    auto state = std::make_shared<StreamState>(weak_from_this());
    StreamSource source;
    try {
      source = stream_handler(std::move(head), state);
    } catch (const std::exception&) {
      state->close_reason = "";
    }
    asio::steady_timer writer_done(*context, Clock::time_point::max());
    bool writing = true;
    asio::co_spawn(*context, write_stream(connection, ws, state, std::move(source), writer_done, writing),
                   asio::detached);
    beast::flat_buffer incoming;
    while (!ec) {
      co_await ws.async_read(incoming, asio::redirect_error(asio::use_awaitable, ec));
      incoming.consume(incoming.size());
    }
    // The client went, broke the protocol, went quiet, or the writer closed
    // the stream: the writer ends too before the stream goes.
    state->finished = true;
    connection->stream.close();
    if (state->waiting) state->waiting->cancel();
    while (writing) {
      error_code ignored;
      co_await writer_done.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
  }

  // Sends what the source gives whenever it has been woken, one message at
  // a time, each within the write deadline; a close the app asked for ends
  // it.
  asio::awaitable<void> write_stream(std::shared_ptr<Connection> connection, websocket::stream<Socket&>& ws,
                                     std::shared_ptr<StreamState> state, StreamSource source,
                                     asio::steady_timer& done, bool& writing) {
    struct Ends {
      StreamState& state;
      asio::steady_timer& done;
      bool& writing;
      ~Ends() {
        state.waiting = nullptr;
        writing = false;
        done.cancel();
      }
    } ends{*state, done, writing};
    asio::steady_timer news(*context);
    ws.text(true);
    error_code ec;
    while (!state->finished && !ec) {
      if (state->close_reason) {
        const websocket::close_reason why(websocket::close_code::normal, *state->close_reason);
        limit_to(connection, limits.write_timeout);
        co_await ws.async_close(why, asio::redirect_error(asio::use_awaitable, ec));
        no_limit(*connection);
        co_return;  // the reader ends with the client's answer (or the close's deadline)
      }
      if (state->woken) {
        state->woken = false;
        std::optional<std::string> next;
        try {
          if (source) next = source();
        } catch (const std::exception&) {
          state->close_reason = "";
          continue;
        }
        if (!next) continue;
        limit_to(connection, limits.write_timeout);
        co_await ws.async_write(asio::buffer(*next), asio::redirect_error(asio::use_awaitable, ec));
        no_limit(*connection);
        state->woken = true;  // until the source has nothing more
        continue;
      }
      state->waiting = &news;
      news.expires_at(Clock::time_point::max());
      error_code ignored;
      co_await news.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
      state->waiting = nullptr;
    }
    // A write failed: the reader sees the connection end.
    connection->stream.close();
  }

  // --- stopping -------------------------------------------------------------------------

  // Server thread: accepts no more, closes the connections that wait for a
  // request, those leaving and those whose heads wait for a place; the
  // others end after their answers.
  void wind_down_here() {
    winding_down = true;
    error_code ignored;
    acceptor->close(ignored);
    accept_pause->cancel();
    trial_full->cancel();
    while (close_oldest([](const Connection& c) {
      return c.waiting_for_request || c.leaving || c.awaiting_place || c.streaming;
    })) {
    }
  }

  HttpLimits limits;
  std::size_t descriptor_limit = 0;   // the soft limit when the server opened
  bool sharing_descriptors = false;   // counted in servers_open()
  HttpStyle style;
  Handler handler;
  HeadCheck head_check;
  StreamHandler stream_handler;
  LargeHoldEnded large_hold_ended;
  std::atomic<std::size_t> bodies_held{0};
  std::unordered_map<uint64_t, Pending*> pending;  // server thread only
  uint64_t next_id = 1;                            // server thread only
  Connections connections;                         // server thread only
  std::size_t guests_busy = 0;                     // server thread only
  std::size_t on_trial = 0;                        // server thread only
  std::size_t streams = 0;                         // server thread only
  std::size_t leaving = 0;                         // server thread only
  std::size_t awaiting = 0;                        // server thread only: heads waiting for a place
  std::optional<log::RepeatedFailure> accept_failure;  // made with the style
  bool winding_down = false;                       // server thread only
  std::atomic<std::size_t> open_count{0};
  std::atomic<std::size_t> accepted{0};
  std::atomic<std::size_t> pauses{0};
  std::optional<asio::io_context> context;
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> accept_pause;
  std::optional<asio::steady_timer> trial_full;  // accepting waits on it while the trial is over-full
  std::thread thread;
  uint16_t port = 0;
  std::atomic<bool> stopped{false};  // stopped or winding down
};

HttpServer::HttpServer(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Result<std::unique_ptr<HttpServer>> HttpServer::open(uint16_t port, HttpLimits limits, HttpStyle style) {
  auto core = std::make_shared<Core>();
  core->limits = limits;
  core->style = std::move(style);
  core->accept_failure.emplace(log::Level::Warn, core->style.log_target, "accepting connections works again");
  core->context.emplace(1);
  core->accept_pause.emplace(*core->context);
  core->trial_full.emplace(*core->context);
  core->acceptor.emplace(*core->context);
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  error_code ec;
  fw::open_socket(*core->acceptor, endpoint.protocol(), ec);
  if (!ec) core->acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) core->acceptor->bind(endpoint, ec);
  if (!ec) core->acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) core->port = core->acceptor->local_endpoint(ec).port();
  if (ec) return fail(ErrorCode::Io, ec.message());
  core->descriptor_limit = soft_descriptor_limit();
  {
    auto& servers = servers_open();
    std::lock_guard lock(servers.mutex);
    servers.sharing += limits.max_on_trial == 0 ? 1 : 0;
    servers.fixed += fixed_sockets(limits) + limits.max_on_trial;
    core->sharing_descriptors = true;
  }
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(core)));
}

void HttpServer::start(Handler handler, HeadCheck check, LargeHoldEnded large_hold_ended, StreamHandler streams) {
  if (core_->thread.joinable() || core_->stopped) return;
  core_->handler = std::move(handler);
  core_->stream_handler = std::move(streams);
  core_->head_check = std::move(check);
  core_->large_hold_ended = std::move(large_hold_ended);
  asio::co_spawn(*core_->context, core_->accept_loop(), asio::detached);
  // The thread holds the server's core: wound down, it may outlive the server.
  core_->thread = std::thread([core = core_] {
    pthread_setname_np(pthread_self(), core->style.thread_name.substr(0, 15).c_str());
    run_io_guarded(core->style.log_target, core->style.what, *core->context);
  });
}

HttpServer::~HttpServer() { stop(); }

uint16_t HttpServer::port() const { return core_->port; }

std::size_t HttpServer::open_connections() const { return core_->open_count.load(); }
std::size_t HttpServer::accepted_connections() const { return core_->accepted.load(); }
std::size_t HttpServer::accept_pauses() const { return core_->pauses.load(); }
std::size_t HttpServer::bodies_held() const { return core_->bodies_held.load(); }

std::shared_ptr<const void> HttpServer::hold_for_body(std::size_t bytes) {
  if (!core_->take(bytes)) return nullptr;
  // The handle keeps the core, whose budget it holds, until it is destroyed.
  return std::shared_ptr<const void>(core_.get(), [core = core_, bytes](const void*) { core->give_back(bytes); });
}

void HttpServer::after(std::chrono::milliseconds delay, std::function<void()> work) {
  auto timer = std::make_shared<asio::steady_timer>(*core_->context, delay);
  timer->async_wait([timer, work = std::move(work)](const error_code& ec) {
    if (!ec) work();
  });
}

void HttpServer::stop() {
  if (core_->stopped.exchange(true)) return;
  asio::post(*core_->context, [core = core_.get()] {
    error_code ignored;
    core->acceptor->close(ignored);
    core->accept_pause->cancel();
    core->trial_full->cancel();
    core->context->stop();
  });
  if (core_->thread.joinable()) core_->thread.join();
}

void HttpServer::wind_down() {
  if (core_->stopped.exchange(true)) return;
  if (!core_->thread.joinable()) return;  // never started: closing the server closes its socket
  asio::post(*core_->context, [core = core_.get()] { core->wind_down_here(); });
  core_->thread.detach();
}

}  // namespace tobri::fw
