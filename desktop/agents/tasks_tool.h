// The agents' five task tools: list_tasks, add_task, update_task,
// delete_task and set_current_task, over the board's Tasks widgets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/tasks/task.h"
#include "desktop/ipc/error.h"
#include "framework/app.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

// {"current", "day", "done", "estimate", "id", "title"}; "current" is true
// when `current_id` equals the task's id.
nlohmann::json task_view_json(const core::tasks::Task& task, const std::optional<std::string>& current_id);
// {"id", "title"}.
nlohmann::json task_ref_json(const core::tasks::Task& task);
// "tasks://changed" with a null payload to every page.
void emit_tasks_changed(const fw::AppHandle& app);
// kind invalidInput "id is required".
CommandError id_required_error();

// One of the five tools with its arguments object; its result or error.
Expected<nlohmann::json, CommandError> run_tasks_tool(core::Core& core, const fw::AppHandle& app,
                                                      std::string_view tool, const nlohmann::json& args);

}  // namespace tobri::desktop
