// The wire form of tasks: one compact JSON object per task with every key
// present (an absent value as null), in a fixed order.
#pragma once

#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "core/tasks/task.h"

namespace tobri::desktop {

// {"id", "widgetId", "title", "day", "done", "doneAt", "position",
// "estimate", "createdAt", "updatedAt"}; doneAt and estimate null when none.
nlohmann::ordered_json task_json(const core::tasks::Task& task);
// The tasks in list order; [] when there are none.
nlohmann::ordered_json tasks_json(std::span<const core::tasks::Task> tasks);

}  // namespace tobri::desktop
