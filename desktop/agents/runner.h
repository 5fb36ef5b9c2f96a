// Every agent tool call, whatever its road, goes through run_agent_tool: the
// on/off switch of the road, the tool's execution, one line in the activity
// log and "agents://activity" to the pages.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/agents/state.h"
#include "desktop/ipc/error.h"

namespace tobri::desktop {

// The tool's JSON result or its CommandError, as the execution gave it.
Expected<nlohmann::json, CommandError> run_agent_tool(AgentsState& agents, AgentSource source,
                                                      std::string_view agent_name, std::string_view tool,
                                                      nlohmann::json args);

// The tool's execution once agents are on for the road: the lookup, the
// access check, the arguments' shape, then the area's work.
Expected<nlohmann::json, CommandError> execute_agent_tool(AgentsState& agents, std::string_view agent_name,
                                                          const AgentAccess& access, std::string_view tool,
                                                          nlohmann::json args);

// The activity log's line about a call.
std::string activity_summary(std::string_view tool, const nlohmann::json& args,
                             const Expected<nlohmann::json, CommandError>& outcome);

}  // namespace tobri::desktop
