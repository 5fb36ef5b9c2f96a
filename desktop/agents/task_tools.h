// What the agents' task and timer tools share with the built-in tasks
// service of the plug-ins: the argument records AddTask and MaybeId, the
// tasks of the board, and adding a task to the board's first Tasks widget.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/record.h"
#include "core/tasks/task.h"
#include "desktop/ipc/error.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

// {title, day?, estimate?}: the arguments of adding a task. The plug-ins'
// tasks service reads {title, day?} (add_task_record); the agents' add_task
// tool also takes the estimate (add_task_tool_record).
struct AddTask {
  std::string title;
  std::optional<std::string> day;
  std::optional<int64_t> estimate;
};
// {id?}: a task or none.
struct MaybeId {
  std::optional<std::string> id;
};
const json::Record<AddTask>& add_task_record();
const json::Record<AddTask>& add_task_tool_record();
const json::Record<MaybeId>& maybe_id_record();

// Reads tool or service arguments (null counts as {}) with `record`; an
// array gives the record's fields in declaration order. A mismatch is kind
// invalidInput "bad arguments: {}" with the reader's text.
template <class T>
Expected<T, CommandError> read_tool_args(const json::Record<T>& record, const nlohmann::json& args);

// Every live task of the board's Tasks widgets, widget by widget in board
// order, each widget's tasks by day, position, id.
Expected<std::vector<core::tasks::Task>, CommandError> list_board_tasks(core::Core& core);
// The board task with that id; kind notFound "task {} not found" otherwise.
Expected<core::tasks::Task, CommandError> find_board_task(core::Core& core, std::string_view id);
// Adds the task to the first Tasks widget of the board; kind invalidState
// "Add a Tasks widget first" when there is none. Emits nothing.
Expected<core::tasks::Task, CommandError> add_task_to_board(core::Core& core, std::string_view title,
                                                            std::string_view day);

// --- implementation -----------------------------------------------------------

Expected<json::Value, CommandError> tool_args_value(const nlohmann::json& args,
                                                    const std::vector<std::string_view>& keys);

template <class T>
Expected<T, CommandError> read_tool_args(const json::Record<T>& record, const nlohmann::json& args) {
  auto value = tool_args_value(args, record.keys());
  if (!value) return unexpected(std::move(value).error());
  auto read = record(*value);
  if (!read) return unexpected(CommandError{CommandErrorKind::InvalidInput, "bad arguments: " + read.error().to_string()});
  return std::move(read).value();
}

}  // namespace tobri::desktop
