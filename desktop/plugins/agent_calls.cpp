// The plug-in host as the agents' tools reach it.
#include "core/base/text.h"
#include "desktop/plugins/broker.h"
#include "desktop/plugins/host.h"
#include "desktop/plugins/plugins.h"
#include "desktop/plugins/remote.h"

namespace tobri::desktop {
namespace {

// How much of the Events plug-in's error text reaches the agent and the
// agents' log.
constexpr std::size_t kMaxReplyText = 500;

// Both calls below report an absent host this way, as an internal error and not as bad input from
// the agent.
CommandError no_host() { return internal_error("agent tool", "the plug-in host is not published"); }

}  // namespace

bool agent_service_available(const fw::AppHandle& app, std::string_view service_id) {
  auto host = app.try_state<PluginHost>();
  // An absent host counts as "not available" here, not as an error.
  return host && builtin_service_available(*host, service_id);
}

Expected<nlohmann::json, CommandError> agent_timer_call(const fw::AppHandle& app, std::string_view method,
                                                        const nlohmann::json& args) {
  auto host = app.try_state<PluginHost>();
  if (!host) return unexpected(no_host());
  // This goes straight to the timer's implementation and not through call_service, which needs a
  // calling plug-in whose permission it can check.
  return call_timer_service(*host, method, args);
}

Expected<nlohmann::json, CommandError> agent_events_call(const fw::AppHandle& app, std::string_view method,
                                                         nlohmann::json args, std::string_view agent_name) {
  auto host = app.try_state<PluginHost>();
  if (!host) return unexpected(no_host());
  auto answer = call_events_service(*host, method, std::move(args), agent_name);
  // Only the message is shortened; the error's kind and a successful answer pass through
  // unchanged.
  if (!answer) answer.error().message = core::truncate_chars(answer.error().message, kMaxReplyText);
  return answer;
}

}  // namespace tobri::desktop
