// The agents: the agent key in the data folder, the agents' state and
// threads. This header is what other areas and the set-up may use of it.
#pragma once

#include <filesystem>
#include <memory>

#include "desktop/agents/task_tools.h"
#include "desktop/ipc/dispatch.h"
#include "framework/app.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

// The agents' part of the set-up, in this order: loads or makes the agent key
// (a key that cannot be saved is logged as a warning and used all the same),
// publishes the agents' state, starts the agents. Answers the agent command
// rows.
CommandRows register_agents(fw::AppHandle& app, const std::shared_ptr<core::Core>& core,
                            const std::filesystem::path& data_dir);

// The six agents_* commands of the AI agents page.
CommandRows agent_command_rows();

// Stops the local server and the relay at exit and before an update, and
// waits a moment for the relay's Close to go out; nothing when the agents'
// state is not published.
void stop_agents_of(const fw::AppHandle& app);

}  // namespace tobri::desktop
