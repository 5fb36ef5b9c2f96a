// The agent tool table: the 13 tools agents may call, over four areas, with
// their input schemas; the listing for the access settings, and the lookup
// by name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/agents/settings.h"
#include "desktop/ipc/error.h"

namespace tobri::desktop {

enum class AgentArea : uint8_t { Tasks, Timer, Stats, Events };
std::string_view agent_area_name(AgentArea area);

struct AgentTool {
  std::string_view name;
  std::string_view title;
  std::string_view description;
  nlohmann::json (*input_schema)();
  AgentArea area;
  AccessLevel access;  // read or write
  bool queueable;
  bool destructive;
};

// The rows in listing order.
std::span<const AgentTool> agent_tools();
// The row whose name equals `name` exactly, or null.
const AgentTool* find_agent_tool(std::string_view name);
// The level `access` gives `area`.
AccessLevel area_level(const AgentAccess& access, AgentArea area);

// The descriptors of the tools `access` allows, in table order; with
// `own_fields` each also carries "queueable" and "area". Keys are written in
// ascending byte order.
nlohmann::json list_agent_tools(const AgentAccess& access, bool own_fields);

// {"code": the error kind's wire name, "message": its text}.
nlohmann::json tool_error_json(const CommandError& error);

}  // namespace tobri::desktop
