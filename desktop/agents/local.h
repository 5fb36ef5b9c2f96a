// The local MCP server: http://127.0.0.1:<port>/mcp for AI agents on this PC.
// One thread (tobri-agents-local) accepts and reads requests; every request
// whose header passes the checks is answered on a thread of its own
// (tobri-agents-call). The checks run on the header, before any body byte is
// read; the bearer token is compared in constant time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/expected.h"
#include "desktop/agents/mcp.h"
#include "desktop/agents/state.h"

namespace tobri::desktop {

// What a client may hold.
struct LocalLimits {
  std::size_t max_header_bytes = 16 * 1024;
  // From the moment the server waits for a request's header, so also an
  // idle connection: it is closed when this passes.
  std::chrono::milliseconds header_timeout{10'000};
  std::chrono::milliseconds body_timeout{30'000};
  std::chrono::milliseconds write_timeout{30'000};
  // Open connections. A new one past the cap closes the oldest connection
  // that waits for a request, of those that never showed the token if there
  // is one; when every one is busy the new one gets 503.
  std::size_t max_connections = 64;
  // How long accepting pauses after it failed (out of descriptors, say); a
  // connection that closes ends the pause early.
  std::chrono::milliseconds accept_pause{250};
};
inline constexpr std::size_t kMaxMcpBody = 1024 * 1024;

// A request as the checks see it: its head, and the body once read.
struct LocalRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
struct LocalAnswer {
  unsigned status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The endpoint's checks on the head, in their order (path, Host, Origin,
// token, method); the refusal, or none when the request may go on.
// `token_shown`, when given, is set once the request passed the token check.
std::optional<LocalAnswer> check_local_head(AgentsState& agents, const LocalRequest& request, uint16_t port,
                                            bool* token_shown = nullptr);
// The answer to a request that passed the checks, its body read whole.
LocalAnswer handle_local_request(AgentsState& agents, McpSessions& sessions, const LocalRequest& request);
// 413 "Request too large.".
LocalAnswer too_large_answer();

class LocalServer {
 public:
  // Binds 127.0.0.1:port (0: a free port); the error's text on failure.
  static Expected<std::shared_ptr<LocalServer>, std::string> open(uint16_t port, LocalLimits limits = {});
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  uint16_t port() const;
  // Starts thread tobri-agents-local (serve_local); the thread holds its own
  // references to the server, the agents and the sessions. The error's text
  // when the thread cannot be started.
  Expected<Ok, std::string> start(std::shared_ptr<AgentsState> agents, std::shared_ptr<McpSessions> sessions,
                                  uint16_t configured_port);
  // Ends the accept loop and closes idle connections; requests in flight are
  // answered. Any thread; idempotent.
  void unblock();

  // Probes for tests, any thread: how often accepting has failed and paused,
  // and the connections open now.
  std::size_t accept_pauses() const;
  std::size_t open_connections() const;

  struct Impl;

 private:
  explicit LocalServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace tobri::desktop
