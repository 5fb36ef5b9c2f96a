// The tasks: a tasks widget's list and the commands that change it. This
// header is what other areas and the set-up may use of it.
#pragma once

#include <memory>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json/text_writer.h"
#include "core/tasks/task.h"
#include "desktop/ipc/dispatch.h"
#include "framework/app.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

// The tasks' part of the set-up: no state or thread of its own (the commands
// use the Core); answers its command rows.
CommandRows register_tasks(fw::AppHandle& app, const std::shared_ptr<core::Core>& core);
// The command rows alone, as the table joins them.
CommandRows tasks_commands();

// The wire form of tasks: one compact JSON object per task with every key
// present (an absent value as null), in a fixed order:
// {"id", "widgetId", "title", "day", "done", "doneAt", "position",
// "estimate", "createdAt", "updatedAt"}; doneAt and estimate null when none.
// write_task writes it as text (the list answers write their rows with it);
// task_json is the same as a value tree.
void write_task(json::TextWriter& out, const core::tasks::Task& task);
nlohmann::ordered_json task_json(const core::tasks::Task& task);
// The tasks in list order; [] when there are none.
nlohmann::ordered_json tasks_json(std::span<const core::tasks::Task> tasks);

}  // namespace tobri::desktop
