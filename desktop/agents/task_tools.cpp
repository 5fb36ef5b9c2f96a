// The board's tasks as the agents' tools and the plug-ins' tasks service see them.
#include "desktop/agents/task_tools.h"

#include "core/board/widget.h"
#include "core/core_state.h"
#include "core/json/convert.h"

namespace tobri::desktop {

// Leaves out estimate, so deny_unknown refuses arguments that carry one.
const json::Record<AddTask>& add_task_record() {
  static const auto record =
      json::record<AddTask>("AddTask").field("title", &AddTask::title).field("day", &AddTask::day).deny_unknown();
  return record;
}

// The order of the field calls is part of the interface, since tool_args_value matches array
// arguments to keys by position.
const json::Record<AddTask>& add_task_tool_record() {
  static const auto record = json::record<AddTask>("AddTask")
                                 .field("title", &AddTask::title)
                                 .field("day", &AddTask::day)
                                 .field("estimate", &AddTask::estimate)
                                 .deny_unknown();
  return record;
}

// The id is optional here, so each tool decides what its absence means: delete_task refuses it,
// set_current_task clears the current task.
const json::Record<MaybeId>& maybe_id_record() {
  static const auto record = json::record<MaybeId>("MaybeId").field("id", &MaybeId::id).deny_unknown();
  return record;
}

// Brings the accepted argument shapes to one value for the record to read. It checks only the
// length of an array; wrong types and missing fields are left to the record.
Expected<json::Value, CommandError> tool_args_value(const nlohmann::json& args,
                                                    const std::vector<std::string_view>& keys) {
  if (args.is_null()) return json::from_nlohmann(nlohmann::json::object());
  // Anything else that is not an array, even a bare string or number, passes through for the
  // record to judge.
  if (!args.is_array()) return json::from_nlohmann(args);
  // A record given as the array of its fields, in declaration order.
  if (args.size() > keys.size()) {
    return unexpected(CommandError{CommandErrorKind::InvalidInput, "bad arguments: invalid length " +
                                                                       std::to_string(args.size()) +
                                                                       ", expected fewer elements in array"});
  }
  // A short array leaves its trailing fields absent: ["Buy milk"] for AddTask becomes {"title":
  // "Buy milk"}. The length check above keeps keys[i] in range.
  nlohmann::json fields = nlohmann::json::object();
  for (std::size_t i = 0; i < args.size(); ++i) fields[std::string(keys[i])] = args[i];
  return json::from_nlohmann(fields);
}

// An error from one widget drops the tasks gathered so far, so callers get the whole list or none.
Expected<std::vector<core::tasks::Task>, CommandError> list_board_tasks(core::Core& core) {
  auto widgets = core.widgets.list_every_widget();
  if (!widgets) return unexpected(command_error_from_core(std::move(widgets).error()));
  std::vector<core::tasks::Task> out;
  for (const auto& w : *widgets) {
    if (w.kind != core::board::WidgetKind::Tasks) continue;
    auto tasks = core.tasks.list_widget_tasks(w.id);
    if (!tasks) return unexpected(command_error_from_core(std::move(tasks).error()));
    for (auto& t : *tasks) out.push_back(std::move(t));
  }
  return out;
}

// Loads the whole list and scans it. The tools also use this as a membership test, so a task
// outside the Tasks widgets counts as not found.
Expected<core::tasks::Task, CommandError> find_board_task(core::Core& core, std::string_view id) {
  auto tasks = list_board_tasks(core);
  if (!tasks) return unexpected(std::move(tasks).error());
  for (auto& t : *tasks) {
    if (t.id == id) return std::move(t);
  }
  return unexpected(command_error_from_core(core::CoreError::not_found("task", std::string(id))));
}

Expected<core::tasks::Task, CommandError> add_task_to_board(core::Core& core, std::string_view title,
                                                            std::string_view day) {
  auto widgets = core.widgets.list_every_widget();
  if (!widgets) return unexpected(command_error_from_core(std::move(widgets).error()));
  for (const auto& w : *widgets) {
    if (w.kind != core::board::WidgetKind::Tasks) continue;
    // Only the first Tasks widget is tried; if creating the task fails there, the error is
    // returned and later widgets are not.
    auto task = core.tasks.create_task(w.id, title, day);
    if (!task) return unexpected(command_error_from_core(std::move(task).error()));
    return std::move(task).value();
  }
  return unexpected(CommandError{CommandErrorKind::InvalidState, "Add a Tasks widget first"});
}

}  // namespace tobri::desktop
