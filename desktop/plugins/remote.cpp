// Services that plug-ins provide: the remote call, the pending requests, the
// agents' events-service call and service events.
#include "desktop/plugins/remote.h"

#include <fmt/format.h>

#include "core/core_state.h"
#include "core/json/dump.h"
#include "desktop/plugins/host.h"
#include "desktop/plugins/plugins.h"

namespace tobri::desktop {
namespace {

// Carries a service call to the providing plug-in as an event to the pages and brings its answer
// back. A call files a sender under a fresh id, starts its time limit, emits the request and waits
// on the channel; the provider's reply takes the entry by that id and sends through it. Answer,
// time-out and dropped sender race, and the first one recorded decides the result. Service events
// take another path: they are checked against the emitter's manifest and yield a list of
// recipients, with no waiting.
constexpr const char* kServiceRequestEvent = "plugins://service-request";
constexpr std::string_view kEventsService = "galdrum.tobri.events/events@1";

CommandError remote_error(CommandErrorKind kind, std::string message) { return CommandError{kind, std::move(message)}; }

}  // namespace

// The end is recorded under the lock before the event is set, so a woken waiter finds it. A reply
// that comes after a time-out or a close is dropped.
void ReplyChannel::send(ServiceReply reply) {
  {
    std::lock_guard lock(mutex_);
    if (end_) return;
    reply_ = std::move(reply);
    end_ = End::Answered;
  }
  ended_.set();
}

void ReplyChannel::close(End why) {
  {
    std::lock_guard lock(mutex_);
    if (end_) return;
    end_ = why;
  }
  ended_.set();
}

// Reads `end_` without checking it, so it may run only after `ended_` was set. The reply is moved
// out, which leaves it for one taker only.
ReplyChannel::End ReplyChannel::take(ServiceReply& out) {
  std::lock_guard lock(mutex_);
  if (*end_ == End::Answered) out = std::move(reply_);
  return *end_;
}

// `out` is written after the suspension, so the caller must keep it alive until the wait is over;
// call_remote_service holds it in its own coroutine frame.
fw::Task<ReplyChannel::End> ReplyChannel::wait(ServiceReply& out) {
  co_await ended_.wait();
  co_return take(out);
}

ReplyChannel::End ReplyChannel::wait_blocking(ServiceReply& out) {
  ended_.wait_blocking();
  return take(out);
}

// A sender that was moved from, or has already sent, holds no channel. That is why an entry can
// move into and out of the map without closing the call it belongs to.
ReplySender::~ReplySender() {
  if (channel_) channel_->close(ReplyChannel::End::Closed);
}

void ReplySender::send(ServiceReply reply) {
  if (!channel_) return;
  channel_->send(std::move(reply));
  channel_.reset();
}

void PendingRequests::insert(uint64_t id, PendingRequest entry) {
  std::lock_guard lock(mutex_);
  // Once stopped, the entry goes away at the end of this call and its sender
  // closes the channel.
  if (stopped_) return;
  entries_.insert_or_assign(id, std::move(entry));
}

void PendingRequests::stop_all() {
  std::unordered_map<uint64_t, PendingRequest> ending;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    ending.swap(entries_);
  }
  // Dropping the senders closes their channels, outside the lock.
}

void stop_service_calls_of(const fw::AppHandle& app) {
  if (auto host = app.try_state<PluginHost>()) host->pending.stop_all();
}

// The entry leaves the map with its sender, so a caller that discards the result closes the
// channel; if an end is already recorded, that close changes nothing.
std::optional<PendingRequest> PendingRequests::take(uint64_t id) {
  std::optional<PendingRequest> out;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    out.emplace(std::move(it->second));
    entries_.erase(it);
  }
  return out;
}

Expected<std::optional<PendingRequest>, CommandError> PendingRequests::take_for(uint64_t id, std::string_view provider) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return std::optional<PendingRequest>();
  // Refused before the entry is moved out, so the real provider can still answer the request.
  if (it->second.provider != provider) return unexpected(remote_error(CommandErrorKind::InvalidInput, "not your request"));
  std::optional<PendingRequest> out(std::move(it->second));
  entries_.erase(it);
  return out;
}

size_t json_size(const nlohmann::json& value) { return json::dump(value).size(); }

namespace {

// One request on its way: its id, the channel its answer comes through and
// the time limit that closes it.
struct SentRequest {
  uint64_t id = 0;
  std::shared_ptr<ReplyChannel> channel;
  fw::TimedTask limit;
};

// Registers the request and emits it, the limit running from before the emit.
Expected<SentRequest, CommandError> send_request(PluginHost& host, RemoteCall& call) {
  // A call without arguments reaches the provider with an empty object instead of null.
  if (call.args.is_null()) call.args = nlohmann::json::object();
  if (json_size(call.args) > kMaxServiceArgsBytes) {
    return unexpected(remote_error(CommandErrorKind::InvalidInput, fmt::format("arguments must be under {} KB", 64)));
  }
  const std::string_view service_id = call.service_id;
  const size_t slash = service_id.find('/');
  // The provider gets the part after the first slash: "galdrum.tobri.events/events@1" gives
  // "events@1", and an id without a slash gives an empty key.
  const std::string key(slash == std::string_view::npos ? std::string_view() : service_id.substr(slash + 1));

  SentRequest sent;
  sent.id = host.pending.next_id();
  sent.channel = std::make_shared<ReplyChannel>();
  // Filed before the emit, so that even an immediate reply finds its entry.
  host.pending.insert(sent.id, PendingRequest{call.provider_id, ReplySender(sent.channel)});

  fw::Json request = fw::Json::object();
  request["id"] = sent.id;
  request["provider"] = call.provider_id;
  request["key"] = key;
  request["method"] = call.method;
  request["args"] = fw::Json(call.args);
  request["caller"] = fw::Json{{"id", call.caller_id}, {"name", call.caller_name}};
  // The limit runs on the app's clock.
  std::weak_ptr<ReplyChannel> weak = sent.channel;
  // The timer holds the channel weakly: if it fires after the call is gone, there is nothing left
  // to close.
  sent.limit = host.app.runtime().post_after(kServiceAnswerLimit, [weak] {
    if (auto c = weak.lock()) c->close(ReplyChannel::End::TimedOut);
  });
  // When the emit fails no answer can be expected, so the timer and the entry are both taken back
  // before the error is returned.
  if (auto emitted = host.app.emit(kServiceRequestEvent, request); !emitted) {
    sent.limit.cancel();
    (void)host.pending.take(sent.id);
    return unexpected(internal_error("emit service request", emitted.error().message));
  }
  return sent;
}

// The call's answer once its wait has ended.
Expected<nlohmann::json, CommandError> finish_request(PluginHost& host, const RemoteCall& call, SentRequest& sent,
                                                      ReplyChannel::End end, ServiceReply& reply) {
  // Runs for every outcome. After an answer the entry is already gone; after a time-out it is
  // still filed, and removing it turns a late reply into one for an unknown id.
  sent.limit.cancel();
  (void)host.pending.take(sent.id);
  const std::string& name = call.provider_name;
  switch (end) {
    case ReplyChannel::End::TimedOut:
      return unexpected(remote_error(CommandErrorKind::InvalidState, name + " didn't answer in time"));
    case ReplyChannel::End::Closed:
      return unexpected(remote_error(CommandErrorKind::InvalidState, name + " stopped"));
    case ReplyChannel::End::Answered:
      break;
  }
  if (reply.error) {
    // Only "invalidInput" is kept from the provider's error kinds; whatever else it names becomes
    // invalidState.
    const CommandErrorKind kind =
        reply.error->kind == "invalidInput" ? CommandErrorKind::InvalidInput : CommandErrorKind::InvalidState;
    return unexpected(remote_error(kind, name + ": " + reply.error->message));
  }
  return std::move(reply.value);
}

}  // namespace

// Host and call are taken by value so that they live in the coroutine frame, since both are used
// again after the wait.
fw::Task<Expected<nlohmann::json, CommandError>> call_remote_service(std::shared_ptr<PluginHost> host, RemoteCall call) {
  auto sent = send_request(*host, call);
  if (!sent) co_return unexpected(std::move(sent).error());
  ServiceReply reply;
  auto waiting = sent->channel->wait(reply);
  const ReplyChannel::End end = co_await std::move(waiting);
  co_return finish_request(*host, call, *sent, end, reply);
}

Expected<nlohmann::json, CommandError> call_events_service(PluginHost& host, std::string_view method,
                                                           nlohmann::json args, std::string_view agent_name) {
  auto resolved = host.core->plugins.resolve_service(kEventsService);
  if (!resolved) return unexpected(command_error_from_core(std::move(resolved).error()));
  if (!resolved->service.methods.contains(std::string(method))) {
    return unexpected(remote_error(CommandErrorKind::InvalidInput, fmt::format("{} has no method {}", kEventsService, method)));
  }
  // The agent's name is not part of the key, so all agents share one allowance. An unknown method
  // is refused earlier and uses none of it.
  if (auto admitted = check_rate_limit(host, "agent", "service", 300, 60); !admitted) {
    return unexpected(std::move(admitted).error());
  }
  RemoteCall call{resolved->plugin.id,     resolved->plugin.manifest.name, std::string(kEventsService),
                  std::string(method),     std::move(args),                "agent",
                  std::string(agent_name)};
  auto sent = send_request(host, call);
  if (!sent) return unexpected(std::move(sent).error());
  ServiceReply reply;
  const ReplyChannel::End end = sent->channel->wait_blocking(reply);
  return finish_request(host, call, *sent, end, reply);
}

Expected<nlohmann::json, CommandError> emit_service_event(PluginHost& host, std::string_view caller_id,
                                                          std::string_view name, std::string_view event,
                                                          const nlohmann::json& data) {
  // Counted before the size and manifest checks, so an emit refused by those still uses up the
  // allowance.
  if (auto admitted = check_rate_limit(host, caller_id, "emit", 60, 10); !admitted) {
    return unexpected(std::move(admitted).error());
  }
  if (json_size(data) > kMaxEventDataBytes) {
    return unexpected(remote_error(CommandErrorKind::InvalidInput, fmt::format("event data must be under {} KB", 64)));
  }
  auto caller = host.core->plugins.load_plugin(caller_id);
  if (!caller) return unexpected(command_error_from_core(std::move(caller).error()));
  const auto provided = caller->manifest.provides.find(std::string(name));
  if (provided == caller->manifest.provides.end()) {
    return unexpected(remote_error(CommandErrorKind::InvalidInput, fmt::format("{} doesn't provide {}", caller->manifest.name, name)));
  }
  const auto declared = provided->second.events.find(std::string(event));
  if (declared == provided->second.events.end()) {
    return unexpected(remote_error(CommandErrorKind::InvalidInput, fmt::format("{} doesn't declare the event \"{}\"", name, event)));
  }
  // The manifest maps each event to a scope, and that scope decides who may receive it.
  const std::string& scope = declared->second;
  const std::string service = std::string(caller_id) + "/" + std::string(name);
  auto list = host.core->plugins.list_plugins();
  if (!list) return unexpected(command_error_from_core(std::move(list).error()));
  nlohmann::json recipients = nlohmann::json::array();
  for (const auto& p : list->plugins) {
    if (!p.enabled || p.blocked) continue;
    for (const auto& g : p.scope_grants) {
      // The grant must match both the full service id and the event's scope; the break lists a
      // plug-in once even if several grants match.
      if (g.service == service && g.scope == scope && g.state == core::plugins::GrantState::Granted) {
        recipients.push_back(p.id);
        break;
      }
    }
  }
  return nlohmann::json{{"service", service}, {"recipients", std::move(recipients)}};
}

Expected<Ok, CommandError> deliver_service_reply(PluginHost& host, std::string_view plugin_id, uint64_t id,
                                                 ServiceReply reply) {
  auto taken = host.pending.take_for(id, plugin_id);
  if (!taken) return unexpected(std::move(taken).error());
  // The call may have timed out or been answered already, so a late or repeated reply counts as
  // success and does nothing.
  if (!*taken) return Ok{};
  if (!reply.error && json_size(reply.value) > kMaxServiceAnswerBytes) {
    // The entry is already taken, so the waiting call must still get an end: it receives this
    // error at once, as in "Calendar: its answer is over 256 KB" for a provider named Calendar.
    reply = ServiceReply{nullptr, ServiceReply::Error{"invalidState", fmt::format("its answer is over {} KB", 256)}};
  }
  (*taken)->reply.send(std::move(reply));
  return Ok{};
}

}  // namespace tobri::desktop
