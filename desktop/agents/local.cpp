// The local MCP endpoint: the checks of one request and its answer, and the
// server that reads requests: the app's one HTTP server (framework/
// http_server.h) with the endpoint's limits, its refusal texts and its
// Server and Date headers on every answer.
#include "desktop/agents/local.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "core/core_state.h"
#include "core/json/dump.h"
#include "framework/guarded.h"

namespace tobri::desktop {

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

// HTTP header names ignore case. The sizes are compared first because `std::equal` reads as many
// characters of `b` as `a` has. The casts are needed because `tolower` is undefined for negative
// `char` values.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Null means the header is absent, which differs from present but empty. The pointer leads into
// `request` and is valid only as long as that is; a later header of the same name is not looked
// at.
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

// Only loopback names with the right port pass, so a request that reached this address under
// another host name is refused. With port 4100, "LOCALHOST:4100" passes and "localhost" does not;
// the bare name is enough only on port 80, the HTTP default that clients leave out.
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
  // "Bearer " is 7 characters and must match exactly, capital letter and space included; spaces
  // around the token itself are trimmed.
  if (!authorization || authorization->size() < 7 || authorization->compare(0, 7, "Bearer ") != 0) return false;
  const std::string presented = trim_header(std::string_view(*authorization).substr(7));
  // The token is fetched for each request, so the check follows a change of token. If it cannot be
  // had, the request is refused.
  auto token = agents.core->agents.get_or_create_agent_token();
  if (!token) return false;
  // `CRYPTO_memcmp` reads the same number of bytes from both sides, so the sizes must be equal
  // before it is called.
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
  // The query is cut off, so "/mcp?x=1" is checked as "/mcp". Without a '?', `find` gives `npos`
  // and the whole target is kept.
  const std::string_view path = target.substr(0, target.find('?'));
  if (path != "/mcp" && path != "/mcp/") return text_response(404, "Not found. The MCP endpoint is /mcp.");
  if (!host_allowed(first_header(request, "Host"), port)) return text_response(403, "Wrong host.");
  // The presence of the header decides, so an empty `Origin` is refused too.
  if (first_header(request, "Origin")) return text_response(403, "Browsers may not use this server.");
  if (!token_matches(agents, first_header(request, "Authorization"))) {
    LocalAnswer refusal = text_response(401, kTokenRefusal);
    refusal.headers.emplace_back("WWW-Authenticate", "Bearer");
    return refusal;
  }
  // Set before the method check, so a caller with the right token and a wrong method gets 405 and
  // still counts as having shown it. It is not cleared on the earlier refusals; the caller starts
  // it at false.
  if (token_shown) *token_shown = true;
  if (request.method != "POST" && request.method != "DELETE") {
    LocalAnswer refusal = text_response(405, "Use POST.");
    refusal.headers.emplace_back("Allow", "POST, DELETE");
    return refusal;
  }
  return std::nullopt;
}

// Relies on `check_local_head` having run: whatever is not DELETE is handled as a POST, and no
// token is looked at here.
LocalAnswer handle_local_request(AgentsState& agents, McpSessions& sessions, const LocalRequest& request) {
  const std::string* session = first_header(request, "Mcp-Session-Id");
  if (request.method == "DELETE") {
    // Ending a session that is unknown, or naming none, is answered with 204 as well, so a
    // repeated DELETE does no harm.
    if (session) {
      std::lock_guard lock(sessions.mutex);
      sessions.names.erase(*session);
    }
    return text_response(204, "");
  }
  McpContext context{agents, std::nullopt, sessions, std::nullopt};
  if (session) {
    // The lock covers only the lookup and the copy of the name. It is released before
    // `handle_mcp_body`, so a slow call does not hold up the lookups of other requests. An unknown
    // session id is not refused; the call just goes on without a name.
    std::lock_guard lock(sessions.mutex);
    auto it = sessions.names.find(*session);
    if (it != sessions.names.end()) context.session_name = it->second;
  }
  McpOutcome outcome = handle_mcp_body(request.body, context);
  switch (outcome.kind) {
    case McpOutcomeKind::ParseError: return json_response(outcome.value, std::nullopt, 400);
    case McpOutcomeKind::One:
    // The session header is sent only when handling the body has filled `context.opened`.
    case McpOutcomeKind::Batch: return json_response(outcome.value, context.opened);
    case McpOutcomeKind::Nothing: break;
  }
  // Nothing to send back, so the request is acknowledged with 202 and an empty body.
  return text_response(202, "");
}

// --- the server ------------------------------------------------------------------------

namespace {

// An answer as the server writes it, with the endpoint's Server and Date.
fw::SchemeResponse to_http(LocalAnswer answer) {
  fw::SchemeResponse response{static_cast<int>(answer.status), {}, std::move(answer.body)};
  response.headers.emplace_back("Server", "tobri-galdrum");
  response.headers.emplace_back("Date", http_date());
  response.headers.emplace_back("Content-Type", std::move(answer.content_type));
  for (auto& header : answer.headers) response.headers.push_back(std::move(header));
  return response;
}

// Copies the head only and leaves the body empty; `check_local_head` needs no more, and `run_call`
// moves the body in afterwards. Path and query are joined again, "/mcp" and "x=1" to "/mcp?x=1",
// the form the check expects.
LocalRequest local_request(const fw::SchemeRequest& request) {
  LocalRequest local;
  local.method = request.method;
  local.target = request.query.empty() ? request.path : request.path + "?" + request.query;
  local.headers = request.headers;
  return local;
}

fw::HttpStyle local_style() {
  fw::HttpStyle style;
  style.thread_name = "tobri-agents-local";
  style.log_target = std::string(kLocalServerLog);
  style.what = "the local MCP server";
  // Refusals that the HTTP server makes by itself go through `to_http` too, so they carry the same
  // headers as other answers. Only 413 has a text.
  style.refusal = [](int status) {
    return to_http(status == 413 ? too_large_answer() : text_response(static_cast<unsigned>(status), ""));
  };
  // A body that stops coming, or ends short of its length, is a failed read.
  style.answer_unfinished_body = true;
  // Every check of the head comes before the body's size.
  style.length_before_checks = false;
  return style;
}

// Answers one request on a thread of its own.
void run_call(const std::shared_ptr<AgentsState>& agents, const std::shared_ptr<McpSessions>& sessions,
              fw::SchemeRequest request, fw::Responder responder) {
  try {
    // The thread is detached, so it holds its own shared pointers to the agents and sessions.
    // `responder` is copied and not moved, because the catch below still needs it when no thread
    // can be started.
    std::thread([agents, sessions, request = std::move(request), responder]() mutable {
      // Linux allows 15 characters in a thread name and rejects longer ones, so the name is cut to
      // fit.
      pthread_setname_np(pthread_self(), "tobri-agents-ca");
      // A request that fails is answered as one dropped without an answer.
      LocalAnswer answer = text_response(500, "");
      fw::run_guarded(kLocalServerLog, "an MCP request", [&] {
        LocalRequest local = local_request(request);
        local.body = std::move(request.body);
        answer = handle_local_request(*agents, *sessions, local);
      });
      // Stands outside the guarded block, so the preset 500 goes out when handling fails.
      responder.respond(to_http(std::move(answer)));
    }).detach();
  } catch (const std::system_error&) {
    responder.respond(to_http(text_response(500, "")));
  }
}

}  // namespace

fw::HttpLimits local_limits() {
  fw::HttpLimits limits;
  limits.max_header_bytes = 16 * 1024;
  limits.max_body_bytes = kMaxMcpBody;
  return limits;
}

Expected<std::shared_ptr<LocalServer>, std::string> LocalServer::open(uint16_t port, fw::HttpLimits limits) {
  auto server = fw::HttpServer::open(port, limits, local_style());
  if (!server) return unexpected(std::move(server).error().message);
  // The constructor is private, so `std::make_shared` cannot be used here.
  return std::shared_ptr<LocalServer>(new LocalServer(std::move(server).value()));
}

LocalServer::~LocalServer() { unblock(); }

uint16_t LocalServer::port() const { return server_->port(); }

Expected<Ok, std::string> LocalServer::start(std::shared_ptr<AgentsState> agents, std::shared_ptr<McpSessions> sessions,
                                             uint16_t configured_port) {
  // `check` copies `agents` and has to be built before `handler`, which moves the same pointer
  // away. The Host header is held against `configured_port`, not against the port the socket was
  // bound to.
  auto check = [agents, configured_port](const fw::SchemeRequest& head) -> fw::HeadVerdict {
    bool token_shown = false;
    auto refusal = check_local_head(*agents, local_request(head), configured_port, &token_shown);
    // An agent's request that shows the token finds room past the cap, and
    // its connection makes room only after every stranger's.
    const auto standing = token_shown ? fw::Standing::known : fw::Standing::stranger;
    // A verdict without an answer lets the request go on to its body and then to `handler`.
    if (!refusal) return {std::nullopt, standing};
    return {to_http(std::move(*refusal)), standing};
  };
  // `run_call` hands the work to another thread, so the server's thread soon gets back to its
  // connections.
  auto handler = [agents = std::move(agents), sessions = std::move(sessions)](fw::SchemeRequest request,
                                                                            fw::Responder responder) {
    run_call(agents, sessions, std::move(request), std::move(responder));
  };
  try {
    server_->start(std::move(handler), std::move(check));
  } catch (const std::system_error& e) {
    return unexpected(std::string(e.what()));
  }
  return Ok{};
}

void LocalServer::unblock() { server_->wind_down(); }

std::size_t LocalServer::accept_pauses() const { return server_->accept_pauses(); }
std::size_t LocalServer::open_connections() const { return server_->open_connections(); }

}  // namespace tobri::desktop
