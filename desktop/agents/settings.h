// The agent settings as the rest of the app reads them: the record of the
// core's AgentService, read through the Core state.
#pragma once

#include "core/agents/agent_service.h"
#include "core/core_state.h"

namespace tobri::desktop {

using core::agents::AccessLevel;
using core::agents::AgentAccess;
using core::agents::AgentSettings;

// The settings in force (the defaults when none or unreadable ones are
// stored); a CoreError only when the store read fails.
inline core::Result<AgentSettings> read_agent_settings(core::Core& core) { return core.agents.read_agent_settings(); }

}  // namespace tobri::desktop
