// A small HTTP/1.1 server on 127.0.0.1 (Boost.Beast) with a thread of its
// own. Every request goes to one handler with a responder; the handler may
// answer at once or later from any thread, and the connection waits for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "framework/scheme.h"
#include "framework/types.h"

namespace tobri::fw::headless {

class HttpServer {
 public:
  // Called on the server's thread; must not block. The request's path is
  // percent-encoded as received, its query has no "?".
  using Handler = std::function<void(SchemeRequest request, Responder responder)>;

  // Listens on 127.0.0.1:`port` (0: a free port the system picks); nothing
  // is answered before start().
  static Result<std::unique_ptr<HttpServer>> open(uint16_t port);
  // Starts the server's thread, which hands every request to `handler`. Once.
  void start(Handler handler);
  // Stops: see stop().
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t port() const;
  // Runs `work` on the server's thread after `delay`; dropped (destroyed, not
  // run) when the server stops first. Any thread.
  void after(std::chrono::milliseconds delay, std::function<void()> work);
  // Closes the listener and every connection and joins the thread. Answers
  // that come later are dropped. Idempotent; not from the server's thread.
  void stop();

  struct Core;

 private:
  explicit HttpServer(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
};

}  // namespace tobri::fw::headless
