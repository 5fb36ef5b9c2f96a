// Starting, restarting and stopping the agent services: the local MCP server
// and the cloud relay thread.
#pragma once

#include <memory>
#include <optional>

#include "desktop/agents/state.h"

namespace tobri::desktop {

// Applies `settings`: starts, restarts or stops the local server (the local
// half of the status follows) and starts, re-announces or stops the relay
// thread. `previous` is absent at launch. Never fails: failures show in the
// status and the log.
void start_agents(const std::shared_ptr<AgentsState>& agents, const AgentSettings& settings,
                  const std::optional<AgentSettings>& previous);
// Stops both at exit or before an update; leaves the status alone.
void stop_agents(AgentsState& agents);

// The body of thread tobri-agents-relay. The cloud relay fills it in; until
// then it only says the relay is off when asked to stop.
using RelayRunner = void (*)(std::shared_ptr<AgentsState> agents, std::shared_ptr<RelayControl> control);
void set_relay_runner(RelayRunner runner);

}  // namespace tobri::desktop
