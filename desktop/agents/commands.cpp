// The agents' commands for the settings window's AI agents page: the
// settings (saving restarts the services), the status, the activity log and
// the local token.
#include <array>
#include <memory>
#include <string>

#include "core/core_state.h"
#include "desktop/agents/agents.h"
#include "desktop/agents/service.h"
#include "desktop/agents/state.h"

namespace tobri::desktop {
namespace {

constexpr std::string_view kAgentsTaskPanicked = "agents task panicked";

// The settings pass through the core's own writer and are parsed back, so the page gets the field
// names and forms that the core writes.
fw::Json settings_json(const AgentSettings& settings) {
  return fw::Json::parse(core::agents::write_agent_settings(settings));
}

// `work` is taken by value, so the coroutine frame owns it and its captures. `app` is only a
// reference and must still be valid when the body hands it to `run_blocking`.
template <class F>
fw::Task<CommandResult> agents_task(const fw::AppHandle& app, F work) {
  std::string context(kAgentsTaskPanicked);
  auto task = run_blocking(app, std::move(context), std::move(work));
  co_return co_await std::move(task);
}

fw::Task<CommandResult> agents_get_settings(CommandCall call) {
  auto agents = call.state<AgentsState>("agents");
  // The lambda copies the `agents` handle, so the work does not refer into this coroutine's frame.
  auto work = [agents]() -> CommandResult {
    auto settings = read_agent_settings(*agents->core);
    if (!settings) return unexpected(command_error_from_core(std::move(settings).error()));
    return settings_json(*settings);
  };
  auto task = agents_task(call.app(), std::move(work));
  co_return co_await std::move(task);
}

// The record is read from the call before the work is handed over, so the work captures a finished
// value and needs nothing more from the call.
fw::Task<CommandResult> agents_set_settings(CommandCall call) {
  auto agents = call.state<AgentsState>("agents");
  // A name given twice in the record or its access object is refused, in
  // either form of each.
  const AgentSettings wanted = call.record_named_once("settings", core::agents::read_agent_settings_value);
  auto work = [agents, wanted]() -> CommandResult {
    // The old settings must be read before the save replaces them, because `start_agents` is given
    // both. When this read or the save fails, the command ends with the error and the services are
    // left as they were.
    auto previous = read_agent_settings(*agents->core);
    if (!previous) return unexpected(command_error_from_core(std::move(previous).error()));
    auto saved = agents->core->agents.save_agent_settings(wanted);
    if (!saved) return unexpected(command_error_from_core(std::move(saved).error()));
    // From here on the record the core answered counts, not `wanted`: the services start from it
    // and the page is shown it.
    start_agents(agents, *saved, *previous);
    return settings_json(*saved);
  };
  auto task = agents_task(call.app(), std::move(work));
  co_return co_await std::move(task);
}

// Answered without `agents_task`: it asks only the agents state, and has no error of its own to
// pass on.
fw::Task<CommandResult> agents_status(CommandCall call) {
  auto agents = call.state<AgentsState>("agents");
  co_return agent_status_json(agents->status());
}

fw::Task<CommandResult> agents_activity(CommandCall call) {
  auto agents = call.state<AgentsState>("agents");
  // Starting from an array makes an empty log come out as `[]` and not as null.
  fw::Json out = fw::Json::array();
  for (const auto& entry : agents->activity()) out.push_back(agent_activity_json(entry));
  co_return out;
}

fw::Task<CommandResult> agents_token(CommandCall call) {
  auto agents = call.state<AgentsState>("agents");
  auto work = [agents]() -> CommandResult {
    // Asking for the token may also create it, so this reading command can fail on a write too.
    auto token = agents->core->agents.get_or_create_agent_token();
    if (!token) return unexpected(command_error_from_core(std::move(token).error()));
    return fw::Json(*token);
  };
  auto task = agents_task(call.app(), std::move(work));
  co_return co_await std::move(task);
}

fw::Task<CommandResult> agents_rotate_token(CommandCall call) {
  auto agents = call.state<AgentsState>("agents");
  auto work = [agents]() -> CommandResult {
    // The local server's `token_matches` asks the core for the token on each request and keeps no
    // copy, so the services are not restarted here.
    auto token = agents->core->agents.new_agent_token();
    if (!token) return unexpected(command_error_from_core(std::move(token).error()));
    return fw::Json(*token);
  };
  auto task = agents_task(call.app(), std::move(work));
  co_return co_await std::move(task);
}

}  // namespace

CommandRows agent_command_rows() {
  // Static storage keeps the table alive after the return, for rows that only refer to it.
  static constexpr std::array kCommands = {
      async_command("agents_activity", agents_activity),
      async_command("agents_get_settings", agents_get_settings),
      async_command("agents_set_settings", agents_set_settings),
      async_command("agents_rotate_token", agents_rotate_token),
      async_command("agents_status", agents_status),
      async_command("agents_token", agents_token),
  };
  return kCommands;
}

}  // namespace tobri::desktop
