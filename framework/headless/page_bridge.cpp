// The headless bridge's side that pages and frames see: routing by Host, the
// app origin (pages, IPC, the events stream and poll) with its window secrets
// and Origin check, and the registered schemes.
#include <malloc.h>

#include <algorithm>
#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>

#include <boost/asio/post.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <fmt/format.h>

#include "core/json/footprint.h"
#include "framework/app_core.h"
#include "framework/headless/headless_backend.h"
#include "framework/http_server.h"
#include "framework/headless/secrets.h"
#include "framework/json_input.h"
#include "framework/log.h"

namespace tobri::fw::headless {
namespace {

constexpr const char* kWindowHeader = "X-Tobri-Window";
constexpr const char* kBridgePrefix = "/__tobri/";
constexpr const char* kEventsPath = "/__tobri/events";
// The events stream's subprotocol, and the offered one that carries the
// window secret after its prefix.
constexpr std::string_view kEventsProtocol = "tobri-events";
constexpr std::string_view kWindowProtocolPrefix = "tobri-window.";

// Calls `each` with every token of the comma-separated lists in the
// request's headers of that name.
template <class Each>
void for_each_token(const SchemeRequest& request, std::string_view name, Each each) {
  for (const auto& [field, value] : request.headers) {
    if (!same_ascii_ignoring_case(field, name)) continue;
    for (const auto token : boost::beast::http::token_list(value)) each(std::string_view(token.data(), token.size()));
  }
}

// GET /__tobri/events asking for a WebSocket: the events stream.
bool asks_for_events_stream(const SchemeRequest& request) {
  if (request.method != "GET" || request.path != kEventsPath) return false;
  bool upgrade = false;
  for_each_token(request, "Upgrade", [&](std::string_view token) {
    upgrade = upgrade || same_ascii_ignoring_case(token, "websocket");
  });
  return upgrade;
}

// What the events stream's client offered as subprotocols: the stream's own,
// and the window secret (the first one offered).
struct OfferedProtocols {
  bool events = false;
  std::optional<std::string_view> secret;
};
OfferedProtocols offered_protocols(const SchemeRequest& request) {
  OfferedProtocols offered;
  for_each_token(request, "Sec-WebSocket-Protocol", [&](std::string_view token) {
    if (token == kEventsProtocol) offered.events = true;
    if (!offered.secret && token.substr(0, kWindowProtocolPrefix.size()) == kWindowProtocolPrefix) {
      offered.secret = token.substr(kWindowProtocolPrefix.size());
    }
  });
  return offered;
}

// The events stream's `after=N` from the request's query: 0 when missing,
// none when it is no non-negative integer or comes twice.
std::optional<uint64_t> stream_after(std::string_view query) {
  uint64_t after = 0;
  bool seen = false;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto equals = part.find('=');
    if (part.substr(0, equals) != "after") continue;
    if (seen || equals == std::string_view::npos) return std::nullopt;
    seen = true;
    const std::string_view digits = part.substr(equals + 1);
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, after);
    if (error != std::errc() || stop != end) return std::nullopt;
  }
  return after;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// An answer this long was built from a large tree of values, which the
// allocator keeps as free memory of the thread's arena.
constexpr std::size_t kLargeAnswer = 512 * 1024;

// Hands the free memory of every arena back to the system, a moment after a
// large answer (once the values it was built from are gone too); one such
// run waits at a time.
void release_free_memory_soon(Runtime& runtime) {
  static std::atomic<bool> waiting{false};
  if (waiting.exchange(true)) return;
  runtime.post_after(
      std::chrono::milliseconds(200),
      [] {
        waiting = false;
        malloc_trim(0);
      },
      RunOn::Blocking);
}

// Answers a page's command call on its HTTP request. Holds the room its
// arguments take in the bridge's budget for bodies until it answers.
class BridgeReply final : public ReplySink {
 public:
  BridgeReply(Responder responder, HeadlessBackend& backend, std::shared_ptr<const void> hold)
      : responder_(std::move(responder)), backend_(backend), hold_(std::move(hold)) {}
  // The answer is written once, as text, around the value's own text: the
  // same bytes as the envelope object written whole.
  void resolve(Json value) override { answer(kResolvedHead, value); }
  // The text holds the envelope's head already, and room for its end.
  void resolve_text(std::string text) override {
    text += '}';
    send(std::move(text));
  }
  void reject(Json error) override { answer(R"({"ok":false,"error":)", error); }

 private:
  void answer(std::string_view head, const Json& value) {
    std::string body(head);
    // What Json::dump(-1, ' ', false, replace) writes, appended in place.
    nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char, std::string>(body), ' ',
                                              Json::error_handler_t::replace);
    writer.dump(value, false, false, 0);
    body += '}';
    send(std::move(body));
  }
  void send(std::string body) {
    const bool large = body.size() >= kLargeAnswer;
    responder_.respond(HeadlessBackend::text_response(200, std::move(body)));
    hold_.reset();  // the call is answered
    if (large) backend_.release_free_memory_soon();
  }

  Responder responder_;
  HeadlessBackend& backend_;
  std::shared_ptr<const void> hold_;
};

}  // namespace

SchemeResponse HeadlessBackend::json_response(int status, const Json& body) {
  return text_response(status, body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

SchemeResponse HeadlessBackend::text_response(int status, std::string body) {
  return SchemeResponse{status, {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}}, std::move(body)};
}

SchemeResponse HeadlessBackend::error_response(int status, const std::string& text) {
  return json_response(status, Json{{"error", text}});
}

HeadVerdict HeadlessBackend::check_head(const SchemeRequest& request) const {
  const Route route = route_of(request);
  std::optional<std::string> caller;
  auto refusal = check_routed(request, route, &caller);
  // A frame's requests are a guest's: its downloads, read or not, keep room
  // for the app's own origin and the control interface. A window's call with
  // its secret and a control request with the token are a known client's:
  // they find room that downloads, a guest's or anyone's, cannot take.
  Standing standing = route.kind == Route::Scheme ? Standing::guest : Standing::stranger;
  if (!refusal && (caller || route.kind == Route::Control)) standing = Standing::known;
  HeadVerdict verdict(std::move(refusal), standing);
  if (!verdict.answer && route.kind == Route::App && asks_for_events_stream(request)) {
    verdict.stream = std::string(kEventsProtocol);
  }
  return verdict;
}

std::optional<SchemeResponse> HeadlessBackend::check_routed(const SchemeRequest& request, const Route& route,
                                                            std::optional<std::string>* caller) const {
  switch (route.kind) {
    case Route::App: return check_app_origin(request, caller);
    case Route::Scheme:
      if (request.method != "GET" && request.method != "HEAD") {
        auto refused = error_response(405, "use GET");
        refused.headers.emplace_back("Allow", "GET, HEAD");
        return refused;
      }
      return std::nullopt;
    case Route::UnknownScheme: return error_response(404, "no such origin");
    case Route::Control: return check_control(request);
    case Route::UnknownHost: break;
  }
  return error_response(404, "no such host");
}

HeadlessBackend::Route HeadlessBackend::route_of(const SchemeRequest& request) const {
  // Hosts are compared without regard to the case of their letters.
  const std::string_view host = request.header_view("Host").value_or("");
  if (same_ascii_ignoring_case(host, app_host_)) return {Route::App, {}};
  const std::string_view suffix = scheme_host_suffix_;
  if (host.size() > suffix.size() && same_ascii_ignoring_case(host.substr(host.size() - suffix.size()), suffix)) {
    std::string scheme = lower(std::string(host.substr(0, host.size() - suffix.size())));
    if (std::find(schemes_.begin(), schemes_.end(), scheme) != schemes_.end()) return {Route::Scheme, std::move(scheme)};
    return {Route::UnknownScheme, {}};
  }
  if (same_ascii_ignoring_case(host, control_host_) || same_ascii_ignoring_case(host, localhost_host_)) {
    return {Route::Control, {}};
  }
  return {Route::UnknownHost, {}};
}

void HeadlessBackend::handle_request(SchemeRequest request, Responder responder) {
  // The head's checks again: the server ran them before it read the body,
  // and a window may have gone meanwhile.
  Route route = route_of(request);
  std::optional<std::string> caller;
  if (auto refused = check_routed(request, route, &caller)) return responder.respond(std::move(*refused));
  switch (route.kind) {
    case Route::App: return handle_app_origin(std::move(caller), std::move(request), std::move(responder));
    case Route::Scheme: return host().on_scheme_request(route.scheme, std::move(request), std::move(responder));
    case Route::Control: return handle_control(std::move(request), std::move(responder));
    default: break;
  }
}

std::optional<std::string> HeadlessBackend::caller_of(const SchemeRequest& request) const {
  // The stream's secret comes in a header a page's WebSocket can set.
  const auto secret =
      asks_for_events_stream(request) ? offered_protocols(request).secret : request.header_view(kWindowHeader);
  if (!secret) return std::nullopt;
  return caller_with(*secret);
}

std::optional<std::string> HeadlessBackend::caller_with(std::string_view secret) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& [label, record] : windows_) {
    if (same_secret(secret, record.secret)) return label;
  }
  return std::nullopt;
}

std::optional<SchemeResponse> HeadlessBackend::check_app_origin(const SchemeRequest& request,
                                                                std::optional<std::string>* caller) const {
  if (request.path.rfind(kBridgePrefix, 0) == 0) {
    // The events stream is the one bridge route that is no POST.
    const bool stream = asks_for_events_stream(request);
    if (!stream && request.method != "POST") {
      auto refused = error_response(405, "use POST");
      refused.headers.emplace_back("Allow", "POST");
      return refused;
    }
    if (request.header_view("Origin") != std::string_view(app_origin_)) {
      return error_response(403, "requests must come from the app origin");
    }
    auto label = caller_of(request);
    if (!label) return error_response(401, "unknown window");
    if (stream) {
      if (!offered_protocols(request).events) {
        return error_response(400, fmt::format("offer the subprotocol {}", kEventsProtocol));
      }
      if (!stream_after(request.query)) return error_response(400, "`after` must be a non-negative integer");
    } else if (request.path != "/__tobri/ipc" && request.path != kEventsPath) {
      return error_response(404, "no such bridge route");
    }
    if (caller != nullptr) *caller = std::move(label);
    return std::nullopt;
  }
  if (request.method != "GET" && request.method != "HEAD") {
    auto refused = error_response(405, "use GET");
    refused.headers.emplace_back("Allow", "GET, HEAD");
    return refused;
  }
  return std::nullopt;
}

void HeadlessBackend::handle_app_origin(std::optional<std::string> caller, SchemeRequest request,
                                        Responder responder) {
  if (request.path.rfind(kBridgePrefix, 0) == 0) {
    if (!caller) return responder.respond(error_response(401, "unknown window"));
    if (request.path == "/__tobri/ipc") return handle_ipc(*caller, std::move(request), std::move(responder));
    return handle_events_poll(*caller, std::move(request), std::move(responder));
  }
  std::optional<SchemeResponse> page;
  try {
    page = host().serve_page(request);
  } catch (const std::exception& e) {
    log::error(kFrameworkLogTarget, "serving {} failed: {}", request.path, e.what());
    return responder.respond(SchemeResponse{500, {}, {}});
  }
  if (!page) return responder.respond(error_response(404, "this app serves no pages"));
  responder.respond(std::move(*page));
}

void HeadlessBackend::read_body_where_it_fits(std::size_t size, std::function<void()> read) {
  // A large body is read on the blocking pool; the server's thread goes on.
  if (size > kInlineJsonBytes) return boost::asio::post(host().app().runtime().blocking_executor(), std::move(read));
  read();
}

Expected<std::shared_ptr<const void>, SchemeResponse> HeadlessBackend::hold_for_json(std::string_view text,
                                                                                     std::string_view not_json) const {
  const auto footprint = json::ordered_footprint(text);
  if (!footprint) return unexpected(error_response(400, std::string(not_json)));
  // Beside the body's own bytes, which stay held until the answer.
  if (*footprint > options_.http.max_bodies_bytes - std::min(text.size(), options_.http.max_bodies_bytes)) {
    return unexpected(error_response(413, "the body's value would take too much memory"));
  }
  auto hold = server_->hold_for_body(*footprint);
  if (!hold) return unexpected(error_response(503, "too many request bodies are held at once; try again"));
  return hold;
}

void HeadlessBackend::handle_ipc(const std::string& label, SchemeRequest request, Responder responder) {
  // A small body is read here, without wrapping the call for elsewhere.
  if (request.body.size() <= kInlineJsonBytes) return take_ipc(label, request.body, std::move(responder));
  const std::size_t size = request.body.size();
  read_body_where_it_fits(size, [this, label, body = std::move(request.body), responder = std::move(responder)] {
    take_ipc(label, body, responder);
  });
}

void HeadlessBackend::take_ipc(const std::string& label, std::string_view text, Responder responder) {
  constexpr std::string_view not_object = "the body must be a JSON object {\"cmd\", \"args\"}";
  auto hold = hold_for_json(text, not_object);
  if (!hold) return responder.respond(std::move(hold).error());
  RepeatedArgs repeated_args;
  auto parsed = parse_outside_envelope(text, &repeated_args);
  if (!parsed && parsed.error() == EnvelopeFault::RepeatedKey) {
    return responder.respond(error_response(400, "the body names a member twice"));
  }
  if (!parsed || !parsed->is_object()) return responder.respond(error_response(400, std::string(not_object)));
  Json& body = *parsed;
  const auto cmd = body.find("cmd");
  if (cmd == body.end() || !cmd->is_string()) {
    return responder.respond(error_response(400, "`cmd` must be a string"));
  }
  Json args = Json::object();
  if (const auto given = body.find("args"); given != body.end() && !given->is_null()) {
    if (!given->is_object()) return responder.respond(error_response(400, "`args` must be an object"));
    args = std::move(*given);
  }
  Invoke call{cmd->get<std::string>(), std::move(args), label,
              Reply(std::make_shared<BridgeReply>(responder, *this, std::move(hold).value())),
              std::move(repeated_args)};
  if (queue_.open() && host().invoke_off_main(call)) return;
  // Moved, never copied: a copy of the arguments would recurse through them.
  const bool queued = queue_.post([this, call = std::move(call)]() mutable { host().on_invoke(std::move(call)); });
  if (!queued) responder.respond(error_response(503, "the event loop has ended"));
}

void HeadlessBackend::handle_events_poll(const std::string& label, SchemeRequest request, Responder responder) {
  if (request.body.size() <= kInlineJsonBytes) return take_events_poll(label, request.body, std::move(responder));
  const std::size_t size = request.body.size();
  read_body_where_it_fits(size, [this, label, body = std::move(request.body), responder = std::move(responder)] {
    take_events_poll(label, body, responder);
  });
}

void HeadlessBackend::take_events_poll(const std::string& label, std::string_view text, Responder responder) {
  uint64_t after = 0;
  if (!text.empty()) {
    constexpr std::string_view not_object = "the body must be a JSON object {\"after\": n}";
    const auto hold = hold_for_json(text, not_object);
    if (!hold) return responder.respond(hold.error());
    const auto parsed = parse_outside_json(text);
    if (!parsed || !parsed->is_object()) return responder.respond(error_response(400, std::string(not_object)));
    const Json& body = *parsed;
    if (const auto given = body.find("after"); given != body.end() && !given->is_null()) {
      if (!given->is_number_unsigned() && !(given->is_number_integer() && given->get<int64_t>() >= 0)) {
        return responder.respond(error_response(400, "`after` must be a non-negative integer"));
      }
      after = given->get<uint64_t>();
    }
  }
  Json ready;
  uint64_t waiter = 0;
  {
    std::lock_guard lock(windows_mutex_);
    const auto it = windows_.find(label);
    if (it == windows_.end()) return responder.respond(error_response(401, "unknown window"));
    auto& events = it->second.events;
    if (events.has_after(after)) {
      ready = events.after(after);
    } else {
      waiter = next_waiter_++;
      events.add_waiter({waiter, after, std::move(responder)});
    }
  }
  if (waiter == 0) return responder.respond(json_response(200, ready));
  server_->after(options_.poll_timeout, [this, label, waiter] {
    std::optional<EventQueue::Waiter> expired;
    Json body;
    {
      std::lock_guard lock(windows_mutex_);
      const auto it = windows_.find(label);
      if (it == windows_.end()) return;
      expired = it->second.events.take_waiter(waiter);
      if (expired) body = it->second.events.after(expired->after);
    }
    if (expired) expired->responder.respond(json_response(200, body));
  });
}

StreamSource HeadlessBackend::start_events_stream(const SchemeRequest& head, std::shared_ptr<Stream> stream) {
  // The head passed the checks; the window may have gone since.
  const auto label = caller_of(head);
  {
    std::lock_guard lock(windows_mutex_);
    const auto it = label ? windows_.find(*label) : windows_.end();
    if (it == windows_.end()) {
      stream->close("unknown window");
      return {};
    }
    it->second.events.add_stream(stream, stream_after(head.query).value_or(0));
  }
  // Only the queue that holds the stream answers it: a window made again
  // under the same label holds other streams.
  return [this, label = *label, weak = std::weak_ptr<Stream>(stream)]() -> std::optional<std::string> {
    const auto held = weak.lock();
    if (!held) return std::nullopt;
    std::optional<Json> batch;
    {
      std::lock_guard lock(windows_mutex_);
      const auto it = windows_.find(label);
      if (it == windows_.end()) return std::nullopt;
      batch = it->second.events.next_for(held.get());
    }
    if (!batch) return std::nullopt;
    return batch->dump(-1, ' ', false, Json::error_handler_t::replace);
  };
}

void HeadlessBackend::release_free_memory_soon() { headless::release_free_memory_soon(host().app().runtime()); }

}  // namespace tobri::fw::headless
