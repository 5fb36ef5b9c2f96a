// A small HTTP/1.1 server on 127.0.0.1 (Boost.Beast) with a thread of its
// own: the one safe reading of requests that the headless bridge and the
// agents' local MCP endpoint share. Every request goes to one handler with a
// responder; the handler may answer at once or later from any thread, and the
// connection waits for it. Each server keeps its own routes and checks (the
// head check), its own limits (HttpLimits) and its own words for the answers
// the server gives by itself (HttpStyle).
//
// What a client may hold is bounded (HttpLimits): a request's header and body
// each have a size limit and a deadline, an answer that the client does not
// read has a deadline, the open connections have a cap, and so have the
// bytes of bodies held at once across all connections. A request's head is
// checked before its body is read: a request refused on its head never has
// its body read, and neither has a GET or a HEAD, which takes none. An answer
// the server gives on its own (413, 431, 503) closes the connection.
//
// The one rule of room: a connection on which a request is under way, or
// has begun to come (a byte of it has arrived, read or not), is never
// closed to make room: a head that came gets its answer, or 503. Room comes
// from connections that wait with nothing sent (new ones that have sent
// nothing yet, idle ones between requests), and only past that from
// requests the server refuses or cuts short as said below, each of which
// has had its answer's status line.
//
// Every socket the server holds counts, in one of four groups:
// - placed: at most the cap (HttpLimits::max_connections);
// - streams: at most HttpLimits::max_streams, beside the cap (see Stream);
// - on trial: accepted past the cap, its first head read beside it; at most
//   the trial's room, and one more while nothing there can make room for it
//   (newcomers then wait in the listen queue, which holds no descriptor of
//   the server's). The trial's room is HttpLimits::max_on_trial, or else the
//   server's share of the process's descriptors: the soft limit (as the
//   server opened) less 256 kept for the rest of the process, less what every
//   open server holds beside its trial (its places, streams, leaving room,
//   listener and one more on trial), shared equally among the servers that
//   size their trial so; at least a quarter of the cap, at most 4,096. At a
//   soft limit of 1,024, the app's two servers (caps of 64 each, and 64
//   streams on the bridge) get 270 each, and hold at most 768 sockets
//   together whatever their clients do (a server that opens shrinks the
//   others' rooms; each keeps to its new room from its next accept on);
// - leaving: refused, it reads and drops what its client still sends for
//   HttpLimits::linger at most and then closes; at most a quarter of the cap
//   (rounded up), the oldest whose refusal's status line has gone out
//   closed when another must leave. Refusals made in one turn of the
//   server's thread may pass that room by as many until their status lines
//   go out (a client that takes no byte keeps its one past the room for the
//   linger at most).
// So, whatever its clients do, the server holds no more than the cap, the
// streams, the trial's room and one more, and a quarter of the cap beside
// its listener (and, for a moment, the refusals still being written).
//
// Room among them. A new connection takes a free place; past the cap, the
// place of the stranger's connection (one whose client never passed the head
// check's credentials) that has waited longest with nothing sent (one that
// has sent nothing yet once HttpLimits::fresh_grace has passed since it was
// accepted). Otherwise it goes on trial, and its head decides; when the trial
// is full, the connection there that has waited longest with nothing sent is
// closed for it, else the one whose head has taken longest past the fresh
// grace to come whole gets 503; a head read there is never taken. A head
// read on trial takes a place that has come free, else that of the placed
// connection that has waited longest with nothing sent, a stranger's before a
// known client's (no known client's while a stranger's has sent nothing yet,
// and none that has sent nothing yet within its grace); else of the one
// whose head has taken longest past the grace to come (503); else of the
// oldest whose client has stalled sending its body (503) or taking its
// answer once the answer's header is out (closed): less than
// HttpLimits::stall_bytes of it within HttpLimits::stall_window. Failing
// those, a known client's request takes the place of the oldest connection
// writing a stranger's answer, else a guest's, once the answer's header is
// out. When nothing gives a place now, the head waits on trial for one: for
// the grace of a connection that has sent nothing yet or of a head coming,
// and a known client's head also for the stall window of a body that does
// not come, at most the longer of the two; a place that comes free meanwhile
// goes to a head that waits (a known client's first) before a newcomer. When
// none can come within that, the request gets 503. The requests the head
// check calls a guest's (the plug-in frames' downloads on the bridge) keep at
// most three quarters of the connections busy.
//
// So a known client's request finds a place within the fresh grace, or
// within the stall window while bodies that do not come hold the places.
// Only requests under way that the server does not cut short keep it out,
// as many as the places and the trial together: those with the handler,
// streams, bodies that keep coming, and known clients' answers that their
// clients keep taking. With the default limits it is answered within a
// second (the handler's own time aside), or within the stall window and a
// second. A client whose head follows its connection by a moment keeps its
// connection through a flood of connections that send nothing for as long as
// the flood takes to fill the trial's room.

#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/scheme.h"
#include "framework/types.h"

namespace tobri::fw {

struct HttpLimits {
  // A request's header: at most this many bytes (more: 431), all of it
  // within the header deadline, which starts when the server waits for the
  // request; an idle kept-alive connection is closed when it passes. A
  // chunked body's size lines (with their extensions) and its trailer fields
  // are held to the same size: past it a size line gets 413, a trailer 431.
  std::size_t max_header_bytes = 8 * 1024;
  std::chrono::milliseconds header_timeout{10'000};
  // A request's body: at most this many bytes (more: 413), all of it within
  // the body deadline, which starts after the header.
  std::size_t max_body_bytes = kMaxRequestBodyBytes;
  std::chrono::milliseconds body_timeout{30'000};
  // The bytes of request bodies held at once, across all connections, from
  // the moment a body is read until its request is answered. A body that
  // does not fit (its declared length, or a chunked body as it grows) gets
  // 503. What a handler makes of a body (its parsed value) counts here too,
  // through hold_for_body().
  std::size_t max_bodies_bytes = 4 * kMaxRequestBodyBytes;
  // An answer must be taken by the client within this.
  std::chrono::milliseconds write_timeout{30'000};
  // Open connections. A new one past the cap makes room as the top of this
  // file says; when it cannot, it gets 503 (on trial, after its head). The
  // trial's room more may be open on trial, and a quarter of the cap
  // (rounded up) leaving.
  // Busy with guests' requests, at most three quarters of them (rounded
  // down, at least one); a guest's request past that share gets 503 unless a
  // guest's stalled writer makes room.
  std::size_t max_connections = 64;
  // Connections whose first heads are read beside the cap (on trial): 0 for
  // the server's share of the process's descriptors, as the top of this file
  // says.
  std::size_t max_on_trial = 0;
  // Streams held at once (see Stream), beside the cap: a stream takes no
  // place. An upgrade past them, or on a server that takes none (0), gets
  // 503.
  std::size_t max_streams = 0;
  // How long accepting pauses when the process is out of descriptors
  // (EMFILE, ENFILE); a connection that closes ends the pause early.
  std::chrono::milliseconds accept_pause{250};
  // A connection reading a request's body or writing an answer whose client
  // moved less than stall_bytes of it within stall_window has stalled: it
  // makes room before anyone is refused, its body refused with 503, its
  // answer (once the answer's header is out) cut short.
  std::size_t stall_bytes = 64 * 1024;
  std::chrono::milliseconds stall_window{5'000};
  // A connection that has sent nothing yet keeps its place against
  // newcomers' heads for this long after it was accepted (the header
  // deadline at most): a client's request that follows its connection at
  // once is not lost to a stranger's head that came first. A head that has
  // begun to come and is not whole this long after may be refused with 503
  // to make room. A head read on trial waits for room at most this long (a
  // known client's at most the stall window, when that is longer).
  std::chrono::milliseconds fresh_grace{500};
  // A connection refused (413, 431, 503), or answered with its request left
  // unread, reads and drops what its client still sends for at most this
  // long (the header deadline when shorter), so that its client reads the
  // answer before the connection closes; the server's own refusal must be
  // taken within it too.
  std::chrono::milliseconds linger{1'000};
};

// How a request's head places its connection when room is made.
enum class Standing {
  // Anyone: its connection, once it waits again, makes room first.
  stranger,
  // A guest's request: busy, it counts in the guests' share.
  guest,
  // It passed the server's credentials: past the cap it takes the place of
  // a connection writing a stranger's or guest's answer, never a known
  // client's; from then on its connection, when it waits, makes room only
  // after every stranger's.
  known,
};

// What the head check makes of a request's head: an answer (the body is never
// read), or none, and its standing.
struct HeadVerdict {
  HeadVerdict() = default;
  HeadVerdict(std::nullopt_t) {}
  HeadVerdict(std::optional<SchemeResponse> given) : answer(std::move(given)) {}
  HeadVerdict(SchemeResponse given) : answer(std::move(given)) {}
  HeadVerdict(std::optional<SchemeResponse> given, Standing place) : answer(std::move(given)), standing(place) {}
  std::optional<SchemeResponse> answer;
  Standing standing = Standing::stranger;
  // With no answer: the request is a WebSocket upgrade that the server
  // accepts as a stream (see Stream), its handshake answered with this
  // subprotocol (none when empty), and it goes to the stream handler instead
  // of the handler. A request that is no valid upgrade gets the WebSocket
  // handshake's own refusal (400 or 426) and the connection ends.
  std::optional<std::string> stream;
};

// A WebSocket the server holds open for the app once it accepted its
// upgrade: a stream of text messages to the client, which the server writes
// one at a time as the client takes them, asking the app's source for the
// next until it has none, at the start and whenever the app woke the stream
// since. What the client sends is read
// and dropped (at most kStreamMessageBytes a message; a longer one ends the
// stream); the server answers its pings and sends its own when the client
// has been quiet for half of kStreamIdle, and the stream ends when nothing
// at all came for kStreamIdle. A message the client does not take within
// HttpLimits::write_timeout ends it too. A stream holds a seat of the
// streams' room (HttpLimits::max_streams), not a place, for as long as it
// lasts: streams never keep requests out, and they are never closed to make
// room.
class Stream {
 public:
  virtual ~Stream() = default;
  // The source has something (more) to send: the writer asks it again once
  // it is idle. Any thread; nothing once the stream has ended.
  virtual void wake() = 0;
  // Ends the stream with a close frame (normal closure) carrying `reason`
  // (at most 123 bytes). Any thread.
  virtual void close(std::string reason) = 0;
  // The client went, the stream was closed, or the server stopped. Any thread.
  virtual bool ended() const = 0;
};
// The next message of a stream, or none for now. Called on the server's
// thread when the stream starts and after each wake(); must not block.
using StreamSource = std::function<std::optional<std::string>()>;
inline constexpr std::size_t kStreamMessageBytes = 4096;
inline constexpr std::chrono::seconds kStreamIdle{60};

// What sets one server apart below its routes.
struct HttpStyle {
  // Its thread's name (at most 15 characters), and where a failure of the
  // thread or of accepting is logged.
  std::string thread_name = "tobri-headless";
  std::string log_target = "tobri_desktop_lib";
  std::string what = "the page server";
  // The answers the server gives on its own (413, 431, 503); none: the
  // status with an empty body. The server adds `Connection: close`.
  std::function<SchemeResponse(int status)> refusal;
  // A body that stops coming (past its deadline) or ends before its length:
  // answered with the server's own 413 (true), or the connection closes
  // without an answer (false).
  bool answer_unfinished_body = false;
  // A declared body past HttpLimits::max_body_bytes gets 413 as its head is
  // read, before the head check (true), or only once the head check let the
  // request through (false: a server whose checks all come first).
  bool length_before_checks = true;
};

class HttpServer {
 public:
  // Called on the server's thread; must not block. The request's path is
  // percent-encoded as received, its query has no "?".
  using Handler = std::function<void(SchemeRequest request, Responder responder)>;
  // Looks at a request's head (no body yet) on the server's thread; must not
  // block. An answer it gives is the request's answer: the body is never
  // read, and a connection whose body was left unread ends after it. None:
  // the body is read and the request goes to the handler.
  using HeadCheck = std::function<HeadVerdict(const SchemeRequest& head)>;
  // Takes a stream the head check asked for (HeadVerdict::stream) once its
  // upgrade was accepted: its source. Called on the server's thread; must
  // not block. A server started without one refuses such requests with 503.
  using StreamHandler = std::function<StreamSource(SchemeRequest head, std::shared_ptr<Stream> stream)>;
  // Called on the server's thread once a request that held at least
  // kLargeHold bytes of the bodies' budget has given them back: the moment
  // to hand the allocator's free memory back to the system.
  using LargeHoldEnded = std::function<void()>;
  static constexpr std::size_t kLargeHold = 512 * 1024;

  // Listens on 127.0.0.1:`port` (0: a free port the system picks); nothing
  // is answered before start(). A failure's message is the system's text
  // alone ("Address already in use", say).
  static Result<std::unique_ptr<HttpServer>> open(uint16_t port, HttpLimits limits = {}, HttpStyle style = {});
  // Starts the server's thread, which hands every request that `check` lets
  // through to `handler`. Once; throws std::system_error when the thread
  // cannot be started.
  void start(Handler handler, HeadCheck check = {}, LargeHoldEnded large_hold_ended = {},
             StreamHandler streams = {});
  // Stops: see stop().
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t port() const;
  // Runs `work` on the server's thread after `delay`; dropped (destroyed, not
  // run) when the server stops first. Any thread.
  void after(std::chrono::milliseconds delay, std::function<void()> work);
  // Takes `bytes` of the bodies' budget (HttpLimits::max_bodies_bytes) for
  // what a handler makes of a request's body, beside the body's own bytes,
  // which the server counts itself; they are given back when the last copy
  // of the handle is destroyed, on any thread. Null when they do not fit
  // now. Any thread.
  std::shared_ptr<const void> hold_for_body(std::size_t bytes);
  // Closes the listener and every connection and joins the thread. Answers
  // that come later are dropped. Idempotent; not from the server's thread.
  void stop();
  // Closes the listener, the connections that wait for a request and the
  // streams; the requests under way are answered, each connection ending
  // after its answer, and the thread ends by itself after the last one (the server
  // need not outlive it). Stopping after it does nothing. Idempotent; the
  // owner's thread, not the server's.
  void wind_down();

  // Probes for tests, any thread: the connections open now, those accepted
  // since the start, and how often accepting has paused for want of
  // descriptors.
  std::size_t open_connections() const;
  std::size_t accepted_connections() const;
  std::size_t accept_pauses() const;
  // The bytes of the bodies' budget held now.
  std::size_t bodies_held() const;

  struct Core;

 private:
  explicit HttpServer(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
};

}  // namespace tobri::fw
