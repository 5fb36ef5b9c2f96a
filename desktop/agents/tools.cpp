// The agent tool table. Descriptions go to agents as they stand.
#include "desktop/agents/tools.h"

#include <array>

namespace tobri::desktop {
namespace {

using njson = nlohmann::json;

// Only for tools where a missing day means today. update_task has its own text, because there a
// missing day means the task is not moved.
constexpr std::string_view kDayDescription = "A day as YYYY-MM-DD (local). Defaults to today.";

// One property of a JSON Schema. An empty description is left out, so no blank text reaches the
// agent.
njson prop(std::string_view type, std::string_view description = {}) {
  njson p = {{"type", type}};
  if (!description.empty()) p["description"] = description;
  return p;
}

// Takes a string or an explicit null, for fields where null is a value of its own and differs from
// leaving the field out.
njson nullable(std::string_view description = {}) {
  njson p = {{"type", njson::array({"string", "null"})}};
  if (!description.empty()) p["description"] = description;
  return p;
}

// Both bounds are inclusive, as JSON Schema defines minimum and maximum. They only describe the
// input; the code that runs the tool must check the range itself.
njson ranged(std::string_view type, int min, int max, std::string_view description = {}) {
  njson p = prop(type, description);
  p["minimum"] = min;
  p["maximum"] = max;
  return p;
}

// Wraps properties into a closed object schema. additionalProperties false agrees with
// deny_unknown on the argument records, so a field added to a record must be added to its schema
// too, and the other way round.
njson schema(njson properties, njson required = njson::array()) {
  // A null would not be a valid "properties" value, so it becomes an empty object.
  if (properties.is_null()) properties = njson::object();
  return {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)},
          {"additionalProperties", false}};
}

// A closed list of minutes from 0 up to 1440, a full day. An enum and not a range, so a value
// between two entries, such as 20, does not fit.
njson lead_minutes(std::string_view description = {}) {
  njson p = prop("integer", description);
  p["enum"] = njson::array({0, 5, 10, 15, 30, 60, 120, 1440});
  return p;
}

njson list_tasks_schema() {
  return schema({{"day", prop("string", kDayDescription)}, {"openOnly", prop("boolean", "Only tasks not done yet.")}});
}
// The estimate starts at 1 here, as a new task has none to clear; leaving it out creates the task
// without one.
njson add_task_schema() {
  return schema({{"title", prop("string", "One line, up to 500 characters.")},
                 {"day", prop("string", kDayDescription)},
                 {"estimate", ranged("integer", 1, 20, "Pomodoros it should take.")}},
                njson::array({"title"}));
}
// Only the id is required. The estimate range starts at 0, unlike in add_task, because update_task
// reads 0 as "clear it".
njson update_task_schema() {
  return schema({{"id", prop("string")},
                 {"done", prop("boolean")},
                 {"title", prop("string")},
                 {"day", prop("string", "Move it to this day (YYYY-MM-DD).")},
                 {"estimate", ranged("integer", 0, 20)}},
                njson::array({"id"}));
}
// Shared by delete_task and delete_event, so a change here reaches both.
njson id_schema() { return schema({{"id", prop("string")}}, njson::array({"id"})); }
// The id is deliberately not required: leaving it out is how set_current_task clears the current
// task.
njson maybe_id_schema() { return schema({{"id", prop("string")}}); }
njson get_timer_schema() { return schema(njson::object()); }
njson start_timer_schema() {
  njson mode = prop("string");
  mode["enum"] = njson::array({"pomodoro", "single"});
  return schema({{"mode", mode},
                 {"minutes", ranged("number", 1, 600, "Defaults to the user's focus length.")},
                 {"taskId", prop("string", "The task the session is for (from list_tasks).")}});
}
// The schema does not tie minutes to extend: it stays optional for each action, and only its
// description says where it applies.
njson control_timer_schema() {
  njson action = prop("string");
  action["enum"] = njson::array({"pause", "resume", "stop", "skip", "extend"});
  return schema({{"action", action}, {"minutes", ranged("number", 1, 60, "For extend.")}}, njson::array({"action"}));
}
// The range and the default repeat those in run_stats_tool, which refuses days outside 1 to 90;
// change them together.
njson get_stats_schema() { return schema({{"days", ranged("integer", 1, 90, "How many days back, default 7.")}}); }
njson list_events_schema() {
  return schema({{"from", prop("string")}, {"to", prop("string")}, {"includeDone", prop("boolean")}});
}
// Only title and date are required, and leaving out time is what makes the event all-day.
njson add_event_schema() {
  return schema({{"title", prop("string", "Up to 64 characters.")},
                 {"date", prop("string", "YYYY-MM-DD")},
                 {"time", prop("string", "HH:MM (24 h); leave out for an all-day event.")},
                 {"end", prop("string", "HH:MM the same day, after time.")},
                 {"location", prop("string")},
                 {"notes", prop("string")},
                 {"alert", prop("boolean", "Ring before it starts (default true).")},
                 {"leadMinutes", lead_minutes("How early the alert rings (default 10).")}},
                njson::array({"title", "date"}));
}
// Only time and end accept null. For time, null turns the event into an all-day one, while leaving
// the field out keeps it as it is.
njson update_event_schema() {
  return schema({{"id", prop("string")},
                 {"title", prop("string")},
                 {"date", prop("string")},
                 {"time", nullable("null makes it all-day.")},
                 {"end", nullable()},
                 {"location", prop("string")},
                 {"notes", prop("string")},
                 {"alert", prop("boolean")},
                 {"leadMinutes", lead_minutes()},
                 {"done", prop("boolean")}},
                njson::array({"id"}));
}

constexpr auto R = AccessLevel::Read;
constexpr auto W = AccessLevel::Write;

// The one table behind both listing and lookup; its order is the order agents see. Each row holds
// the function that builds its schema, not the schema, because a JSON value cannot be a
// compile-time constant. The size is written out, so adding a row means raising 13, and removing
// one without lowering it would leave a blank entry at the end. Names must be unique, as
// find_agent_tool stops at the first match, and those of the task tools must match the strings
// run_tasks_tool compares with.
constexpr std::array<AgentTool, 13> kTools = {{
    {"list_tasks", "List tasks",
     "Lists the user's tasks for one day (today by default), in their order, with which one they're doing now. Each "
     "task has an id to use with the other task tools.",
     list_tasks_schema, AgentArea::Tasks, R, false, false},
    {"add_task", "Add a task", "Adds a task to the user's list for a day (today by default).", add_task_schema,
     AgentArea::Tasks, W, true, false},
    {"update_task", "Change a task",
     "Changes a task: tick it off (done: true) or reopen it, rename it, move it to another day, or set its pomodoro "
     "estimate (0 clears it). Only the fields given change.",
     update_task_schema, AgentArea::Tasks, W, true, false},
    {"delete_task", "Delete a task", "Deletes a task. The user can undo it in the app.", id_schema, AgentArea::Tasks, W,
     true, true},
    {"set_current_task", "Set the task being done now",
     "Marks the task the user is working on now (shown in the tobri), or clears it when no id is given.",
     maybe_id_schema, AgentArea::Tasks, W, false, false},
    {"get_timer", "Get the focus timer",
     "The focus (pomodoro) timer now: status (idle, running, paused, finished), phase (focus, shortBreak, longBreak, "
     "single), time left, the task it's for, and focus rounds done.",
     get_timer_schema, AgentArea::Timer, R, false, false},
    {"start_timer", "Start a focus session",
     "Starts the focus timer: a pomodoro (focus, then breaks; the default) or a single sitting. Replaces a running "
     "session.",
     start_timer_schema, AgentArea::Timer, W, false, false},
    {"control_timer", "Pause, resume, stop or skip the timer",
     "pause, resume, stop (reset to idle), skip (go to the next phase, e.g. end a break), or extend by some minutes.",
     control_timer_schema, AgentArea::Timer, W, false, false},
    {"get_stats", "Get focus and task stats",
     "Per-day focus minutes, finished pomodoros and tasks done over the last days (today included), the focus streak, "
     "and what plugins count.",
     get_stats_schema, AgentArea::Stats, R, false, false},
    {"list_events", "List events",
     "The user's events (from the Events plugin), soonest first. By default the upcoming ones; give from/to "
     "(YYYY-MM-DD) for a range.",
     list_events_schema, AgentArea::Events, R, false, false},
    {"add_event", "Add an event",
     "Adds an event. With an alert, the tobri rings before it starts. Times are the user's local wall-clock time.",
     add_event_schema, AgentArea::Events, W, true, false},
    {"update_event", "Change an event", "Changes an event's fields (only those given), or marks it done.",
     update_event_schema, AgentArea::Events, W, true, false},
    {"delete_event", "Delete an event", "Deletes an event and its alert.", id_schema, AgentArea::Events, W, true,
     true},
}};

}  // namespace

std::string_view agent_area_name(AgentArea area) {
  // Indexed by the enum's numeric value, so the names must stand in the order AgentArea declares
  // its areas. A new area needs a name here and a case in area_level.
  static constexpr std::array<std::string_view, 4> kNames = {"tasks", "timer", "stats", "events"};
  return kNames[static_cast<std::size_t>(area)];
}

// The span views the static table, so it stays valid for the life of the program.
std::span<const AgentTool> agent_tools() { return kTools; }

// Matches the exact name, case included, and gives null for an unknown one. The pointer leads into
// the static table and must not be freed. Access is not considered here, so a caller has to
// compare area_level with the tool's access itself.
const AgentTool* find_agent_tool(std::string_view name) {
  for (const auto& tool : kTools) {
    if (tool.name == name) return &tool;
  }
  return nullptr;
}

AccessLevel area_level(const AgentAccess& access, AgentArea area) {
  switch (area) {
    case AgentArea::Tasks: return access.tasks;
    case AgentArea::Timer: return access.timer;
    case AgentArea::Stats: return access.stats;
    case AgentArea::Events: return access.events;
  }
  // Reached only for a value outside the four areas, which then gets no access.
  return AccessLevel::Off;
}

// Builds the list afresh on each call from the access passed in, so a changed setting shows at the
// next listing. With each area Off the result is an empty array.
nlohmann::json list_agent_tools(const AgentAccess& access, bool own_fields) {
  njson out = njson::array();
  for (const auto& tool : kTools) {
    // Needs the levels to rise from Off through Read to Write. With tasks at Read, list_tasks
    // stays while add_task, which needs Write, is left out.
    if (area_level(access, tool.area) < tool.access) continue;
    njson d = {{"name", tool.name},
              {"title", tool.title},
              {"description", tool.description},
              {"inputSchema", tool.input_schema()},
              {"annotations",
               {{"title", tool.title},
                {"readOnlyHint", tool.access == AccessLevel::Read},
                {"destructiveHint", tool.destructive},
                {"openWorldHint", false}}}};
    // Fields of the app's own, added only on request so that other readers get just the common
    // ones.
    if (own_fields) {
      d["queueable"] = tool.queueable;
      d["area"] = agent_area_name(tool.area);
    }
    out.push_back(std::move(d));
  }
  return out;
}

// The code is the wire name of the error kind, which a caller can branch on; the message is the
// text to show.
nlohmann::json tool_error_json(const CommandError& error) {
  return {{"code", wire_name(error.kind)}, {"message", error.message}};
}

}  // namespace tobri::desktop
