// Services that plug-ins provide, and their events. A call of such a service
// runs in the provider's hidden service frame: it is sent to the pages as
// "plugins://service-request", the panel page runs it there and answers with
// plugins_service_reply, and the call waits at most 15 s (on the app's
// clock) for that answer. A plug-in's call waits as a coroutine on the
// runtime, holding no thread; the reply command runs on the runtime too, so
// neither waits for a pool thread. Agents reach the events service the same
// way from threads of their own, which block for the answer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/plugins/record.h"
#include "desktop/ipc/error.h"
#include "framework/async_event.h"

namespace tobri::fw {
class AppHandle;
}

namespace tobri::desktop {

class PluginHost;

inline constexpr size_t kMaxServiceArgsBytes = 65'536;
inline constexpr size_t kMaxEventDataBytes = 65'536;
inline constexpr size_t kMaxServiceAnswerBytes = 262'144;
inline constexpr std::chrono::milliseconds kServiceAnswerLimit{15'000};

// A provider's answer: a value, or an error (which wins whatever the value).
struct ServiceReply {
  struct Error {
    std::string kind;
    std::string message;
  };
  nlohmann::json value;
  std::optional<Error> error;
};

// One hand-off of one reply: the first reply counts; closing without one
// (the sending end dropped, or the waiting call's time ran out) ends the wait.
class ReplyChannel {
 public:
  enum class End { Answered, Closed, TimedOut };
  void send(ServiceReply reply);
  void close(End why);
  // Waits until one of the above, holding no thread; the coroutine goes on
  // on its own executor. `out` receives the reply.
  fw::Task<End> wait(ServiceReply& out);
  // The same for a thread of its own, which blocks.
  End wait_blocking(ServiceReply& out);

 private:
  End take(ServiceReply& out);

  std::mutex mutex_;
  std::optional<End> end_;
  ServiceReply reply_;
  fw::AsyncEvent ended_;
};

// The sending end, held by the pending entry: dropped unsent, it closes
// the channel.
class ReplySender {
 public:
  explicit ReplySender(std::shared_ptr<ReplyChannel> channel) : channel_(std::move(channel)) {}
  ReplySender(ReplySender&&) noexcept = default;
  ReplySender& operator=(ReplySender&&) noexcept = default;
  ReplySender(const ReplySender&) = delete;
  ReplySender& operator=(const ReplySender&) = delete;
  ~ReplySender();
  void send(ServiceReply reply);

 private:
  std::shared_ptr<ReplyChannel> channel_;
};

struct PendingRequest {
  std::string provider;  // the provider's plug-in id
  ReplySender reply;
};

// The requests that wait for their provider, under one lock held only to
// put or take an entry.
class PendingRequests {
 public:
  uint64_t next_id() { return next_id_.fetch_add(1); }
  void insert(uint64_t id, PendingRequest entry);
  std::optional<PendingRequest> take(uint64_t id);
  // Takes the entry only when `provider` is its provider: the entry, none
  // when there is no such request, or the refusal when another plug-in holds it.
  Expected<std::optional<PendingRequest>, CommandError> take_for(uint64_t id, std::string_view provider);
  // The process is quitting: every waiting call ends as stopped, and a call
  // that starts from now on ends so at once.
  void stop_all();

 private:
  std::atomic<uint64_t> next_id_{0};
  std::mutex mutex_;
  bool stopped_ = false;
  std::unordered_map<uint64_t, PendingRequest> entries_;
};

// The length of the value written as compact JSON.
size_t json_size(const nlohmann::json& value);

// A call of a plug-in's service that passed the router's checks.
struct RemoteCall {
  std::string provider_id;
  std::string provider_name;
  std::string service_id;
  std::string method;
  nlohmann::json args;
  std::string caller_id;
  std::string caller_name;
};

// Emits the request and waits for the answer as a coroutine, holding no
// thread while it waits.
fw::Task<Expected<nlohmann::json, CommandError>> call_remote_service(std::shared_ptr<PluginHost> host, RemoteCall call);

// The agents' call of the events service (rate key "service" under "agent"),
// on the agent's own thread, which blocks for the answer.
Expected<nlohmann::json, CommandError> call_events_service(PluginHost& host, std::string_view method,
                                                           nlohmann::json args, std::string_view agent_name);

// serviceEmit: {service, recipients}.
Expected<nlohmann::json, CommandError> emit_service_event(PluginHost& host, std::string_view caller_id,
                                                          std::string_view name, std::string_view event,
                                                          const nlohmann::json& data);

// plugins_service_reply's work: hands the reply to the waiting call when
// `plugin_id` is the request's provider (an answer over 256 KB becomes an
// error); an unknown id is no failure.
Expected<Ok, CommandError> deliver_service_reply(PluginHost& host, std::string_view plugin_id, uint64_t id,
                                                 ServiceReply reply);

}  // namespace tobri::desktop
