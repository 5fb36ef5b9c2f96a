// Starting, restarting and stopping the agent services: the local MCP server
// and the cloud relay thread.
#pragma once

#include <chrono>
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
// Stops both at exit or before an update; leaves the status alone. With a
// wait, also waits at most that long for the relay thread to end (its Close
// sent).
void stop_agents(AgentsState& agents, std::chrono::milliseconds wait_for_relay = std::chrono::milliseconds(0));
// How long the exit waits for the relay's Close: one pass of its connection
// and the close handshake.
inline constexpr std::chrono::milliseconds kRelayCloseWait{3000};

// The body of thread tobri-agents-relay. The cloud relay fills it in; until
// then it only says the relay is off when asked to stop.
using RelayRunner = void (*)(std::shared_ptr<AgentsState> agents, std::shared_ptr<RelayControl> control);
void set_relay_runner(RelayRunner runner);

}  // namespace tobri::desktop
