// The cloud relay wired to the agents: the body of thread
// `tobri-agents-relay` that start_agents starts when cloud is switched on.
#pragma once

#include <memory>

#include "desktop/agents/relay.h"
#include "desktop/agents/state.h"

namespace tobri::desktop {

// The relay's host for the agents' state: the account token, the settings
// and tool table, the runner and the cloud half of the status.
std::shared_ptr<RelayHost> relay_host_for(const std::shared_ptr<AgentsState>& agents);

// The relay thread's body for start_agents (set_relay_runner).
void run_agents_relay(std::shared_ptr<AgentsState> agents, std::shared_ptr<RelayControl> control);

}  // namespace tobri::desktop
