// The agents' set-up. Steps whose subsystem is not built yet keep their
// place as a call named after what it does.
#include "desktop/agents/agents.h"

#include "desktop/agents/key.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

// --- steps of parts that join later ---------------------------------------------------

void publish_agents_state(fw::AppHandle&, const std::shared_ptr<core::Core>&, const AgentKey& /*key*/,
                          const AgentKey& /*public_key*/) {}
void start_agents(fw::AppHandle&) {}

}  // namespace

CommandRows register_agents(fw::AppHandle& app, const std::shared_ptr<core::Core>& core,
                            const std::filesystem::path& data_dir) {
  // 13. The agent key and the agents' state.
  LoadedAgentKey loaded = load_or_create_agent_key(data_dir);
  if (!loaded.save_error.empty()) {
    log::warn("tobri_desktop_lib::agents::seal", "could not save the agent key: {}", loaded.save_error);
  }
  publish_agents_state(app, core, loaded.key, agent_public_key(loaded.key));
  // 14.
  start_agents(app);
  return {};
}

}  // namespace tobri::desktop
