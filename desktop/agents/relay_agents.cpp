// The relay as the agents run it: its host built from the agents' state.
#include "desktop/agents/relay_agents.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "desktop/agents/relay.h"
#include "desktop/agents/runner.h"
#include "desktop/agents/settings.h"
#include "desktop/agents/tools.h"
#include "net/api_url.h"

namespace tobri::desktop {
namespace {

// One-to-one mapping from the relay's status to the agents' own enum. The switch has no default,
// so a compiler that checks enum switches can point out an enumerator added later without a case
// here.
CloudState cloud_state(RelayCloud cloud) {
  switch (cloud) {
    case RelayCloud::Off: return CloudState::Off;
    case RelayCloud::SignedOut: return CloudState::SignedOut;
    case RelayCloud::Connecting: return CloudState::Connecting;
    case RelayCloud::Connected: return CloudState::Connected;
    case RelayCloud::Standby: return CloudState::Standby;
    case RelayCloud::Offline: return CloudState::Offline;
    case RelayCloud::Error: return CloudState::Error;
  }
  // Reached only by a value outside the enumerators, which then shows as an error.
  return CloudState::Error;
}

}  // namespace

// Device id, name and keys are copied once, here. Base URL, token and settings sit behind
// callbacks that read them at each call, so a change reaches a running relay without a new host.
std::shared_ptr<RelayHost> relay_host_for(const std::shared_ptr<AgentsState>& agents) {
  auto host = std::make_shared<RelayHost>();
  host->app_version = TOBRI_APP_VERSION;
  host->device_id = agents->device.id;
  host->device_name = agents->device.name;
  // The copy writes in place and cannot grow the target, so the agents' keys must not be longer
  // than a SealKey.
  std::copy(agents->secret_key.begin(), agents->secret_key.end(), host->secret_key.begin());
  std::copy(agents->public_key.begin(), agents->public_key.end(), host->public_key.begin());
  host->time = agents->app.time();
  host->base_url = [] { return net::api_base_url(); };
  // The relay threads hold the host and the host the agents' state: the
  // state outlives every thread that still runs.
  host->account_token = [agents] { return agents->account_token(); };
  host->announcement = [agents] {
    // Settings that cannot be read stand in as the defaults.
    auto read = read_agent_settings(*agents->core);
    const AgentSettings settings = read ? *read : AgentSettings{};
    return RelayAnnouncement{settings.cloud_since.value_or(0), list_agent_tools(settings.access, true)};
  };
  host->run_tool = [agents](RelaySource source, const std::string& agent, const std::string& tool,
                            const nlohmann::json& args) {
    // Any source other than Queued runs as Cloud.
    return run_agent_tool(*agents, source == RelaySource::Queued ? AgentSource::Queued : AgentSource::Cloud, agent,
                          tool, args);
  };
  host->tool_queueable = [](std::string_view tool) -> std::optional<bool> {
    const AgentTool* row = find_agent_tool(tool);
    if (!row) return std::nullopt;
    return row->queueable;
  };
  host->set_cloud_status = [agents](RelayCloud cloud, std::optional<std::string> error) {
    set_cloud_status(*agents, cloud_state(cloud), std::move(error));
  };
  host->if_current = [agents](const RelayControl& control, const std::function<void()>& write) {
    std::lock_guard lock(agents->relay_mutex);
    // Checked and written under one lock, so the slot cannot change in between. If thread A was
    // stopped and B now fills the slot, A's late write is dropped; with the slot empty, A's last
    // status still lands.
    if (agents->relay && agents->relay.get() != &control) return;
    write();
  };
  return host;
}

// Each relay thread builds its own host, which its call and queue threads then share.
void run_agents_relay(std::shared_ptr<AgentsState> agents, std::shared_ptr<RelayControl> control) {
  run_relay(relay_host_for(agents), std::move(control));
}

}  // namespace tobri::desktop
