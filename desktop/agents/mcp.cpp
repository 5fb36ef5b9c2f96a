/*
 * Turns one POST body into the JSON-RPC answer of the local endpoint. The body is parsed once;
 * each message in it then goes through one dispatcher that gives a reply or nothing, and the
 * replies decide which kind of outcome the caller gets. Opening a session writes the client's name
 * into the session map under its mutex and leaves the new id in the context, where the caller
 * finds it once the body is handled. Tool lists and tool calls are passed on to the agents code,
 * and a tool that fails still yields a successful JSON-RPC reply, with the failure marked inside
 * its result.
 */
#include "desktop/agents/mcp.h"

#include <unistd.h>

#include <array>
#include <chrono>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/json/dump.h"
#include "core/json/parse.h"
#include "core/json/read.h"
#include "desktop/agents/runner.h"
#include "desktop/agents/tools.h"

namespace tobri::desktop {
namespace {

using njson = nlohmann::json;

// A client's version has to equal one of these exactly; for anything else initialize answers with
// kMcpProtocolVersion.
constexpr std::array<std::string_view, 4> kVersions = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};
constexpr std::string_view kInstructions =
    "Tobri Galdrum is the user's tobri on this computer: their tasks for each day, a focus (pomodoro) timer, focus and "
    "task stats, and events with alerts. What you do shows up in the app right away. Days are the user's local dates "
    "(YYYY-MM-DD); omit them for today.";
constexpr std::size_t kMaxSessionName = 40;

njson error_reply(int code, std::string_view message, njson id) {
  return {{"error", {{"code", code}, {"message", message}}}, {"id", std::move(id)}, {"jsonrpc", "2.0"}};
}

njson success(njson id, njson result) {
  return {{"id", std::move(id)}, {"jsonrpc", "2.0"}, {"result", std::move(result)}};
}

// Takes four bits at a time from the low end and puts each digit in front, so there are no leading
// zeros: 419 gives 3, then a, then 1, read as "1a3". Zero is handled apart because the loop would
// leave the string empty.
std::string hex128(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string out;
  while (v != 0) {
    out.insert(out.begin(), "0123456789abcdef"[static_cast<unsigned>(v & 0xF)]);
    v >>= 4;
  }
  return out;
}

// The id is the time in nanoseconds followed by the process id, both in hex with no separator. A
// clock set before the epoch counts as 0.
std::string new_session_id() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  const unsigned __int128 value = ns > 0 ? static_cast<unsigned __int128>(ns) : 0;
  return hex128(value) + fmt::format("{:x}", static_cast<unsigned>(::getpid()));
}

njson initialize(const njson& params, McpContext& context) {
  std::string version(kMcpProtocolVersion);
  if (params.is_object() && params.contains("protocolVersion")) {
    if (auto v = negotiate_protocol_version(params["protocolVersion"])) version = *v;
  }
  std::optional<std::string> name;
  if (params.is_object()) {
    // The title wins over the name by being present: a title that is not a string leaves the
    // session without a name, and clientInfo's name is not tried.
    const njson* chosen = nullptr;
    const njson::json_pointer title("/clientInfo/title");
    const njson::json_pointer client_name("/clientInfo/name");
    if (params.contains(title)) {
      chosen = &params.at(title);
    } else if (params.contains(client_name)) {
      chosen = &params.at(client_name);
    }
    if (chosen && chosen->is_string()) name = core::truncate_chars(chosen->get_ref<const std::string&>(), kMaxSessionName);
  }
  const std::string id = new_session_id();
  {
    std::lock_guard lock(context.sessions.mutex);
    // A full map is emptied as a whole before the new session goes in, so it never holds more than
    // kMaxSessions entries.
    if (context.sessions.names.size() >= McpSessions::kMaxSessions) context.sessions.names.clear();
    context.sessions.names[id] = name;
  }
  context.opened = id;
  return {{"capabilities", {{"tools", {{"listChanged", false}}}}},
          {"instructions", kInstructions},
          {"protocolVersion", version},
          {"serverInfo", {{"name", "tobri-galdrum"}, {"title", "Tobri Galdrum"}, {"version", TOBRI_APP_VERSION}}}};
}

}  // namespace

std::optional<std::string> negotiate_protocol_version(const njson& requested) {
  if (!requested.is_string()) return std::nullopt;
  for (auto v : kVersions) {
    if (requested.get_ref<const std::string&>() == v) return std::string(v);
  }
  return std::nullopt;
}

njson mcp_tools_list(core::Core& core) {
  auto settings = read_agent_settings(core);
  // Settings that cannot be read give the default access levels instead of an error.
  const AgentAccess access = settings ? settings->access : AgentAccess{};
  return list_agent_tools(access, false);
}

njson tool_call_result(const Expected<njson, CommandError>& outcome) {
  if (!outcome) {
    return {{"content", njson::array({{{"text", outcome.error().message}, {"type", "text"}}})}, {"isError", true}};
  }
  njson result = {{"content", njson::array({{{"text", json::dump(*outcome)}, {"type", "text"}}})}, {"isError", false}};
  // Results that are not objects, such as arrays, appear in the text alone.
  if (outcome->is_object()) result["structuredContent"] = *outcome;
  return result;
}

std::optional<njson> handle_mcp_message(const njson& message, McpContext& context) {
  if (!message.is_object() || message.empty()) return error_reply(-32600, "Invalid request", nullptr);
  const auto method = message.find("method");
  if (method != message.end() && method->is_string()) {
    const auto id = message.find("id");
    // Tested before the method's name, so a tools/call without an id runs no tool. An id of null
    // is still an id and gets a reply.
    if (id == message.end()) return std::nullopt;  // a notification
    const njson params = message.contains("params") ? message["params"] : njson(nullptr);
    const std::string& name = method->get_ref<const std::string&>();
    if (name == "ping") return success(*id, njson::object());
    if (name == "initialize") return success(*id, initialize(params, context));
    if (name == "tools/list") return success(*id, {{"tools", mcp_tools_list(*context.agents.core)}});
    if (name == "tools/call") {
      if (!params.is_object() || !params.contains("name") || !params["name"].is_string()) {
        return error_reply(-32602, "params.name is required", *id);
      }
      const njson arguments = params.contains("arguments") ? params["arguments"] : njson(nullptr);
      const std::string agent = context.session_name.value_or("Local agent");
      auto outcome = run_agent_tool(context.agents, AgentSource::Local, agent,
                                    params["name"].get_ref<const std::string&>(), arguments);
      return success(*id, tool_call_result(outcome));
    }
    return error_reply(-32601, "Method not found", *id);
  }
  // A client's own response to some request: nothing is owed for it.
  if (message.contains("id") && (message.contains("result") || message.contains("error"))) return std::nullopt;
  return error_reply(-32600, "Invalid request", nullptr);
}

McpOutcome handle_mcp_body(std::string_view body, McpContext& context) {
  // The shared reader, nothing but white space after the value; a body may
  // nest 128 levels, one more is the parse error.
  constexpr std::size_t kRefusedDepth = 129;
  auto parsed = tobri::json::parse(body, kRefusedDepth);
  std::optional<njson> value;
  if (parsed) {
    auto converted = tobri::json::read_json(*parsed);
    if (converted) value = std::move(converted).value();
  }
  if (!value) return {McpOutcomeKind::ParseError, error_reply(-32700, "Parse error", nullptr)};
  if (value->is_array()) {
    njson replies = njson::array();
    for (const auto& message : *value) {
      if (auto reply = handle_mcp_message(message, context)) replies.push_back(std::move(*reply));
    }
    // Reached by a batch of notifications alone, and by an empty array.
    if (replies.empty()) return {McpOutcomeKind::Nothing, nullptr};
    return {McpOutcomeKind::Batch, std::move(replies)};
  }
  if (auto reply = handle_mcp_message(*value, context)) return {McpOutcomeKind::One, std::move(*reply)};
  return {McpOutcomeKind::Nothing, nullptr};
}

}  // namespace tobri::desktop
