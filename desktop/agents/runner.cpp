/*
 * Carries an agent's tool call from its name and JSON arguments to a JSON result or a
 * CommandError. The call passes the switch for its road, then the lookup and the access check, and
 * only then reaches the code of its area. Task and stats calls go on to their own functions, while
 * timer and events calls are translated here into a service method and its arguments. The outcome
 * returns unchanged once a summary of it has been logged.
 */
#include "desktop/agents/runner.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/core_state.h"
#include "desktop/agents/stats_tool.h"
#include "desktop/agents/tasks_tool.h"
#include "desktop/agents/task_tools.h"
#include "desktop/agents/tools.h"
#include "desktop/plugins/plugins.h"
#include "framework/time.h"

namespace tobri::desktop {
namespace {

using njson = nlohmann::json;
using Answer = Expected<njson, CommandError>;

constexpr std::string_view kTimerService = "galdrum.tobri.timer/timer@1";
constexpr std::string_view kEventsService = "galdrum.tobri.events/events@1";
constexpr std::size_t kMaxAgentName = 40;
constexpr std::size_t kMaxSummaryTitle = 60;
constexpr std::size_t kMaxErrorText = 500;

struct StartTimer {
  std::optional<double> minutes;
  std::optional<std::string> mode;
  std::optional<std::string> task_id;
};
struct ControlTimer {
  std::string action;
  std::optional<double> minutes;
};

const tobri::json::Record<StartTimer>& start_timer_record() {
  static const auto record = tobri::json::record<StartTimer>("StartTimer")
                                 .field("minutes", &StartTimer::minutes)
                                 .field("mode", &StartTimer::mode)
                                 .field("taskId", &StartTimer::task_id)
                                 .deny_unknown();
  return record;
}

const tobri::json::Record<ControlTimer>& control_timer_record() {
  static const auto record = tobri::json::record<ControlTimer>("ControlTimer")
                                 .field("action", &ControlTimer::action)
                                 .field("minutes", &ControlTimer::minutes)
                                 .deny_unknown();
  return record;
}

std::string_view area_text(AgentArea area) {
  switch (area) {
    case AgentArea::Tasks: return "tasks";
    case AgentArea::Timer: return "the focus timer";
    case AgentArea::Stats: return "stats";
    case AgentArea::Events: return "events";
  }
  return "tasks";
}

Answer timer_tool(AgentsState& agents, std::string_view tool, const njson& args) {
  if (!agent_service_available(agents.app, kTimerService)) {
    return unexpected(CommandError{
        CommandErrorKind::InvalidState,
        "The focus timer isn't available: it's turned off, or there's no Timer widget on the board."});
  }
  std::string method;
  njson service_args = njson::object();
  if (tool == "get_timer") {
    method = "get";
  } else if (tool == "start_timer") {
    auto a = read_tool_args(start_timer_record(), args);
    if (!a) return unexpected(std::move(a).error());
    method = "start";
    // Only the fields the agent gave are passed on; an absent one is left out rather than sent as
    // null. So {"minutes": 25} goes on as just that, with no mode or task.
    if (a->minutes) service_args["minutes"] = *a->minutes;
    if (a->mode) service_args["mode"] = *a->mode;
    if (a->task_id) service_args["task"] = *a->task_id;
  } else {
    // Any tool name other than the two above is read as control_timer, so a new timer tool needs
    // its own branch before this one.
    auto a = read_tool_args(control_timer_record(), args);
    if (!a) return unexpected(std::move(a).error());
    if (a->action == "pause" || a->action == "resume" || a->action == "skip") {
      method = a->action;
    } else if (a->action == "stop") {
      method = "reset";
    } else if (a->action == "extend") {
      // minutes is optional in the record because only extend needs it; with the other actions a
      // given value is not passed on.
      if (!a->minutes) return unexpected(CommandError{CommandErrorKind::InvalidInput, "extend needs minutes"});
      method = "extend";
      service_args["minutes"] = *a->minutes;
    } else {
      return unexpected(CommandError{CommandErrorKind::InvalidInput, "unknown action " + a->action});
    }
  }
  auto answer = agent_timer_call(agents.app, method, service_args);
  if (!answer) return unexpected(std::move(answer).error());
  // Read after the call, so the linked task is the one in force once the action has taken effect.
  auto snapshot = agents.core->timer.get_timer_snapshot();
  if (!snapshot) return unexpected(command_error_from_core(std::move(snapshot).error()));
  njson linked = nullptr;
  if (snapshot->task_id) {
    if (auto task = find_board_task(*agents.core, *snapshot->task_id)) linked = task_ref_json(*task);
  }
  njson result = std::move(answer).value();
  // nlohmann::json throws when a string key is used on an array, number or text, so such an answer
  // is replaced by an empty object before the task is added.
  if (!result.is_object()) result = njson::object();
  result["task"] = std::move(linked);
  return result;
}

Answer events_tool(AgentsState& agents, std::string_view agent_name, std::string_view tool, njson args) {
  if (!agents.core->plugins.resolve_service(kEventsService)) {
    return unexpected(CommandError{CommandErrorKind::InvalidState,
                                   "Events need the Events plugin (from the plugin marketplace), installed and "
                                   "turned on."});
  }
  // list is the fallback for a name that matches none of the three below; the arguments go on
  // unparsed, along with the agent's name.
  std::string_view method = "list";
  if (tool == "add_event") method = "add";
  if (tool == "update_event") method = "update";
  if (tool == "delete_event") method = "remove";
  return agent_events_call(agents.app, method, std::move(args), agent_name);
}

}  // namespace

Answer execute_agent_tool(AgentsState& agents, std::string_view agent_name, const AgentAccess& access,
                          std::string_view tool_name, njson args) {
  const AgentTool* tool = find_agent_tool(tool_name);
  if (!tool) return unexpected(CommandError{CommandErrorKind::InvalidInput, "there is no tool " + std::string(tool_name)});
  // Levels are compared by their enumerator order, so a higher level must grant all that a lower
  // one does. A new level has to be placed in AccessLevel with that in mind.
  if (area_level(access, tool->area) < tool->access) {
    return unexpected(CommandError{
        CommandErrorKind::PermissionDenied,
        fmt::format("The user hasn't allowed agents to {} {} (Settings → Agents).",
                    tool->access == AccessLevel::Read ? "see" : "change", area_text(tool->area))});
  }
  // A call without arguments counts as an empty object; a list or a plain value is refused.
  if (args.is_null()) args = njson::object();
  if (!args.is_object()) return unexpected(CommandError{CommandErrorKind::InvalidInput, "arguments must be an object"});

  switch (tool->area) {
    case AgentArea::Tasks: return run_tasks_tool(*agents.core, agents.app, tool->name, args);
    case AgentArea::Stats: return run_stats_tool(*agents.core, agents.app, args);
    case AgentArea::Timer:
    case AgentArea::Events: break;
  }
  if (tool->area == AgentArea::Timer) return timer_tool(agents, tool->name, args);
  return events_tool(agents, agent_name, tool->name, std::move(args));
}

std::string activity_summary(std::string_view tool, const njson& args, const Answer& outcome) {
  // A plug-in's error text may be long: the log keeps a bounded line.
  if (!outcome) return fmt::format("{}: {}", tool, core::truncate_chars(outcome.error().message, kMaxErrorText));
  // Each tool needs a branch here: a successful call to one that matches none leaves the verb
  // empty.
  std::string verb;
  bool titled = true;
  if (tool == "list_tasks") {
    verb = "Read your tasks";
  } else if (tool == "add_task") {
    verb = "Added task";
  } else if (tool == "update_task") {
    // contains comes first because reading a missing key from a const object is undefined
    // behaviour. Only the JSON value true counts: {"done": true} gives "Completed task", while
    // {"done": false} or no key gives "Changed task".
    const bool done = args.is_object() && args.contains("done") && args["done"] == true;
    verb = done ? "Completed task" : "Changed task";
  } else if (tool == "delete_task") {
    verb = "Deleted task";
  } else if (tool == "set_current_task") {
    verb = "Set the current task";
  } else if (tool == "get_timer") {
    verb = "Read the timer";
  } else if (tool == "start_timer") {
    verb = "Started the timer";
  } else if (tool == "control_timer") {
    std::string action;
    if (args.is_object() && args.contains("action") && args["action"].is_string()) {
      action = args["action"].get<std::string>();
    }
    verb = "Timer: " + action;
    titled = false;
  } else if (tool == "get_stats") {
    verb = "Read your stats";
  } else if (tool == "list_events") {
    verb = "Read your events";
  } else if (tool == "add_event") {
    verb = "Added event";
  } else if (tool == "update_event") {
    verb = "Changed event";
  } else if (tool == "delete_event") {
    verb = "Deleted event";
  }
  if (tool.starts_with("list_") || tool.starts_with("get_")) titled = false;
  if (!titled) return verb;
  // The arguments win over the result, which serves calls whose arguments have no title. The
  // pointer avoids a copy and stays valid because both belong to the caller.
  const njson* title = nullptr;
  if (args.is_object() && args.contains("title")) {
    title = &args["title"];
  } else if (outcome->is_object() && outcome->contains("title")) {
    title = &(*outcome)["title"];
  }
  if (!title || !title->is_string()) return verb;
  // add_task with the title Buy milk gives: Added task "Buy milk". Longer titles are cut at 60
  // characters.
  return fmt::format("{} \"{}\"", verb, core::truncate_chars(title->get_ref<const std::string&>(), kMaxSummaryTitle));
}

Answer run_agent_tool(AgentsState& agents, AgentSource source, std::string_view agent_name, std::string_view tool,
                      njson args) {
  // Read on every call, so a changed switch or access level counts from the next one. A call
  // refused here or by the switch below leaves no line in the activity log.
  auto settings = read_agent_settings(*agents.core);
  if (!settings) return unexpected(command_error_from_core(std::move(settings).error()));
  // Queued calls follow the cloud switch, as does every source but Local.
  const bool on = source == AgentSource::Local ? settings->local : settings->cloud;
  if (!on) {
    return unexpected(CommandError{CommandErrorKind::PermissionDenied, "Agents are turned off in Tobri Galdrum."});
  }
  // args is copied, not moved, because the summary below still reads it.
  Answer outcome = execute_agent_tool(agents, agent_name, settings->access, tool, args);

  AgentActivity entry;
  entry.summary = activity_summary(tool, args, outcome);
  entry.at = std::max<int64_t>(0, agents.app.time()->now_ms());
  entry.source = source;
  entry.agent = core::truncate_chars(agent_name, kMaxAgentName);
  entry.tool = std::string(tool);
  entry.ok = outcome.has_value();
  // Logged before it is announced, so a page that fetches the log on the event can find the entry
  // there.
  agents.record_activity(entry);
  (void)agents.app.emit("agents://activity", agent_activity_json(entry));
  return outcome;
}

}  // namespace tobri::desktop
