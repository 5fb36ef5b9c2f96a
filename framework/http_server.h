// A small HTTP/1.1 server on 127.0.0.1 (Boost.Beast) with a thread of its
// own. Every request goes to one handler with a responder; the handler may
// answer at once or later from any thread, and the connection waits for it.
//
// What a client may hold is bounded (HttpLimits): a request's header and body
// each have a size limit and a deadline, an answer that the client does not
// read has a deadline, the open connections have a cap, and so have the
// bytes of bodies held at once across all connections. A request's head is
// checked before its body is read: a request refused on its head never has
// its body read, and neither has a GET or a HEAD, which takes none. An
// answer the server gives on its own (413, 431, 503) has an empty body and
// closes the connection.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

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
  // Open connections. A new one past the cap closes the oldest connection
  // that waits for a request; when every one is busy the new one gets 503.
  std::size_t max_connections = 64;
  // How long accepting pauses when the process is out of descriptors
  // (EMFILE, ENFILE); a connection that closes ends the pause early.
  std::chrono::milliseconds accept_pause{250};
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
  using HeadCheck = std::function<std::optional<SchemeResponse>(const SchemeRequest& head)>;
  // Called on the server's thread once a request that held at least
  // kLargeHold bytes of the bodies' budget has given them back: the moment
  // to hand the allocator's free memory back to the system.
  using LargeHoldEnded = std::function<void()>;
  static constexpr std::size_t kLargeHold = 512 * 1024;

  // Listens on 127.0.0.1:`port` (0: a free port the system picks); nothing
  // is answered before start().
  static Result<std::unique_ptr<HttpServer>> open(uint16_t port, HttpLimits limits = {});
  // Starts the server's thread, which hands every request that `check` lets
  // through to `handler`. Once.
  void start(Handler handler, HeadCheck check = {}, LargeHoldEnded large_hold_ended = {});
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

  // Probes for tests, any thread: the connections open now, and how often
  // accepting has paused for want of descriptors.
  std::size_t open_connections() const;
  std::size_t accept_pauses() const;
  // The bytes of the bodies' budget held now.
  std::size_t bodies_held() const;

  struct Core;

 private:
  explicit HttpServer(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
};

}  // namespace tobri::fw
