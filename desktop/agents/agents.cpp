// The agents' set-up: the agent key, the agents' state, then the agents
// started from the saved settings.
#include "desktop/agents/agents.h"

#include "core/core_state.h"
#include "desktop/agents/key.h"
#include "desktop/agents/relay_agents.h"
#include "desktop/agents/service.h"
#include "desktop/agents/state.h"
#include "framework/log.h"
#include "net/api_url.h"

namespace tobri::desktop {
namespace {

// Brings the agents up in one pass: the key pair and device identity go into a shared AgentsState,
// the app takes a reference to it, and the saved settings decide what starts. The state is
// published before anything starts, so code that looks it up on the app finds it. The caller gets
// the command rows whether or not the settings could be read.
std::shared_ptr<AgentsState> publish_agents_state(fw::AppHandle& app, const std::shared_ptr<core::Core>& core,
                                                  const std::filesystem::path& data_dir, const AgentKey& key,
                                                  const AgentKey& public_key) {
  auto agents = std::make_shared<AgentsState>(app, core, key, public_key, load_device_identity(data_dir),
                                              net::api_base_url(), data_dir);
  app.manage(agents);
  return agents;
}

void start_saved_agents(const std::shared_ptr<AgentsState>& agents) {
  auto settings = read_agent_settings(*agents->core);
  if (!settings) {
    log::error("tobri_desktop_lib::agents", "agent settings: {}", settings.error().display());
    // Unreadable settings leave the agents published but not started; registration still goes on.
    return;
  }
  start_agents(agents, *settings, std::nullopt);
}

}  // namespace

CommandRows register_agents(fw::AppHandle& app, const std::shared_ptr<core::Core>& core,
                            const std::filesystem::path& data_dir) {
  // 13. The agent key and the agents' state.
  LoadedAgentKey loaded = load_or_create_agent_key(data_dir);
  if (!loaded.save_error.empty()) {
    log::warn("tobri_desktop_lib::agents::seal", "could not save the agent key: {}", loaded.save_error);
  }
  auto agents = publish_agents_state(app, core, data_dir, loaded.key, agent_public_key(loaded.key));
  // 14. The relay thread runs the cloud relay.
  set_relay_runner(&run_agents_relay);
  // Comes after the runner is set, so a relay started by the saved settings has it to run.
  start_saved_agents(agents);
  return agent_command_rows();
}

}  // namespace tobri::desktop
