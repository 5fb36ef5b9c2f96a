// The MCP protocol of the local endpoint: one POST body (a JSON-RPC message
// or a batch) to its answer. The app only provides tools: initialize, ping,
// tools/list and tools/call are served; every notification is accepted
// silently.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/expected.h"
#include "desktop/agents/state.h"
#include "desktop/ipc/error.h"

namespace tobri::desktop {

// The sessions of one run of the local server: session id to the agent name
// the client gave (at most 40 characters, or none).
struct McpSessions {
  static constexpr std::size_t kMaxSessions = 64;
  std::mutex mutex;
  std::map<std::string, std::optional<std::string>> names;
};

inline constexpr std::string_view kMcpProtocolVersion = "2025-11-25";

// The supported version given, else none.
std::optional<std::string> negotiate_protocol_version(const nlohmann::json& requested);

struct McpContext {
  AgentsState& agents;
  std::optional<std::string> session_name;  // of the request's session
  McpSessions& sessions;
  std::optional<std::string> opened;  // the last session this body opened
};

enum class McpOutcomeKind { ParseError, One, Batch, Nothing };
struct McpOutcome {
  McpOutcomeKind kind = McpOutcomeKind::Nothing;
  nlohmann::json value;  // the reply, the array of replies, or the parse error
};

McpOutcome handle_mcp_body(std::string_view body, McpContext& context);
std::optional<nlohmann::json> handle_mcp_message(const nlohmann::json& message, McpContext& context);
// The tool descriptors the saved access levels allow.
nlohmann::json mcp_tools_list(core::Core& core);
// A JSON result or a CommandError as an MCP tool result.
nlohmann::json tool_call_result(const Expected<nlohmann::json, CommandError>& outcome);

}  // namespace tobri::desktop
