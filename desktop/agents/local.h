// The local MCP server: http://127.0.0.1:<port>/mcp for AI agents on this PC.
// Requests are read by the app's one HTTP server (framework/http_server.h,
// thread tobri-agents-local) under the endpoint's own limits; every request
// whose header passes the checks is answered on a thread of its own
// (tobri-agents-call). The checks run on the header, before any body byte is
// read and before the body's declared size is looked at; the bearer token is
// compared in constant time.
#pragma once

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
#include "framework/http_server.h"

namespace tobri::desktop {

inline constexpr std::size_t kMaxMcpBody = 1024 * 1024;

// What a client of the endpoint may hold: the server's limits with the
// endpoint's own sizes, a 16 KiB header (its size lines and trailers too) and
// a body of at most kMaxMcpBody.
fw::HttpLimits local_limits();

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
  static Expected<std::shared_ptr<LocalServer>, std::string> open(uint16_t port,
                                                                  fw::HttpLimits limits = local_limits());
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  uint16_t port() const;
  // Starts thread tobri-agents-local; the thread holds its own references to
  // the server, the agents and the sessions. The error's text when the thread
  // cannot be started.
  Expected<Ok, std::string> start(std::shared_ptr<AgentsState> agents, std::shared_ptr<McpSessions> sessions,
                                  uint16_t configured_port);
  // Ends the accept loop and closes idle connections; requests in flight are
  // answered, and the thread ends after them. Any thread; idempotent.
  void unblock();

  // Probes for tests, any thread: how often accepting has paused for want of
  // descriptors, and the connections open now.
  std::size_t accept_pauses() const;
  std::size_t open_connections() const;

 private:
  explicit LocalServer(std::unique_ptr<fw::HttpServer> server) : server_(std::move(server)) {}
  std::unique_ptr<fw::HttpServer> server_;
};

}  // namespace tobri::desktop
