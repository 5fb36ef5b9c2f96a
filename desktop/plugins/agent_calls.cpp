// The plug-in host as the agents' tools reach it.
#include "desktop/plugins/broker.h"
#include "desktop/plugins/host.h"
#include "desktop/plugins/plugins.h"
#include "desktop/plugins/remote.h"

namespace tobri::desktop {
namespace {

CommandError no_host() { return internal_error("agent tool", "the plug-in host is not published"); }

}  // namespace

bool agent_service_available(const fw::AppHandle& app, std::string_view service_id) {
  auto host = app.try_state<PluginHost>();
  return host && builtin_service_available(*host, service_id);
}

Expected<nlohmann::json, CommandError> agent_timer_call(const fw::AppHandle& app, std::string_view method,
                                                        const nlohmann::json& args) {
  auto host = app.try_state<PluginHost>();
  if (!host) return unexpected(no_host());
  return call_timer_service(*host, method, args);
}

Expected<nlohmann::json, CommandError> agent_events_call(const fw::AppHandle& app, std::string_view method,
                                                         nlohmann::json args, std::string_view agent_name) {
  auto host = app.try_state<PluginHost>();
  if (!host) return unexpected(no_host());
  return call_events_service(*host, method, std::move(args), agent_name);
}

}  // namespace tobri::desktop
