// The day planner's checks and the order of its steps.
#include "core/tasks/task_service.h"

#include <string>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/base/ulid.h"
#include "core/board/require_widget.h"
#include "core/settings/keys.h"
#include "core/tasks/day.h"

namespace tobri::core::tasks {
namespace {

namespace keys = settings::keys;

// Checks the input of the planner's requests, passes the work to the task store and answers with
// tasks as they are stored. Requests that name a widget first require one of the tasks kind. A
// write to one task that changes no row becomes a not-found error. The current task is kept as an
// id in the settings, apart from the task rows, so marking that task done or removing it also
// clears the setting, and reading it checks the task again.
CoreError task_not_found(std::string_view id) { return CoreError::not_found("task", std::string(id)); }

CoreError too_many_ids() {
  return CoreError::invalid_input(fmt::format("at most {} tasks per call", MAX_TASKS_PER_CALL));
}

}  // namespace

Result<std::string> validate_task_title(std::string_view title) {
  // Both checks look at the cleaned text, so a title that cleaning leaves empty is refused, and
  // whatever cleaning takes out does not count towards the limit.
  std::string cleaned = clean_line_text(title);
  if (cleaned.empty()) return fail(CoreError::invalid_input("task title cannot be empty"));
  if (char_count(cleaned) > MAX_TASK_TITLE_CHARS) {
    return fail(CoreError::invalid_input(
        fmt::format("task title cannot exceed {} characters", MAX_TASK_TITLE_CHARS)));
  }
  return cleaned;
}

// Falls back to 0 for any text that gives no hour from 0 to 6, so a bad setting does not become an
// error. "+5" gives 5 and "06" gives 6, while "7", "5h" and the empty text give 0.
uint8_t parse_day_start_hour(std::string_view stored) {
  std::string_view digits = stored;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return 0;
  unsigned value = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return 0;
    value = value * 10 + static_cast<unsigned>(ch - '0');
    // Stopping here keeps the sum small: value is at most 255 before the next digit, so it reaches
    // 2559 at most and cannot overflow however long the text is.
    if (value > 255) return 0;
  }
  return value <= MAX_DAY_START_HOUR ? static_cast<uint8_t>(value) : 0;
}

TaskService::TaskService(std::shared_ptr<TaskStore> tasks, std::shared_ptr<board::WidgetStore> widgets,
                         std::shared_ptr<settings::SettingsStore> settings,
                         std::shared_ptr<const Clock> clock)
    : tasks_(std::move(tasks)),
      widgets_(std::move(widgets)),
      settings_(std::move(settings)),
      clock_(std::move(clock)) {}

Result<Task> TaskService::require_task(std::string_view id) {
  auto task = tasks_->get(id);
  if (!task) return fail(std::move(task).error());
  if (!*task) return fail(task_not_found(id));
  return std::move(**task);
}

Status TaskService::clear_current_task_if(std::string_view id) {
  auto current = settings_->get(keys::kTasksCurrent);
  if (!current) return fail(std::move(current).error());
  // Another task may be the current one and must then stay so. A setting that was never stored
  // equals no id and also ends here.
  if (*current != id) return Ok{};
  return settings_->put(keys::kTasksCurrent, "", clock_->now_ms());
}

Result<std::vector<Task>> TaskService::list_widget_tasks(std::string_view widget_id) {
  // Checked before the list is read, so a wrong widget id gives an error and not an empty list.
  auto widget = board::require_widget_of_kind(*widgets_, widget_id, board::WidgetKind::Tasks);
  if (!widget) return fail(std::move(widget).error());
  return tasks_->list(widget_id);
}

Status TaskService::each_widget_task(std::string_view widget_id, const std::function<void(const Task&)>& row) {
  auto widget = board::require_widget_of_kind(*widgets_, widget_id, board::WidgetKind::Tasks);
  if (!widget) return fail(std::move(widget).error());
  return tasks_->each(widget_id, row);
}

Result<Task> TaskService::create_task(std::string_view widget_id, std::string_view title,
                                      std::string_view day) {
  auto cleaned = validate_task_title(title);
  if (!cleaned) return fail(std::move(cleaned).error());
  if (!is_valid_day(day)) return fail(invalid_day(day));
  auto widget = board::require_widget_of_kind(*widgets_, widget_id, board::WidgetKind::Tasks);
  if (!widget) return fail(std::move(widget).error());

  // Read once, so created_at and updated_at of a new task are equal.
  const int64_t now = clock_->now_ms();
  Task task;
  task.id = new_ulid();
  task.widget_id = std::string(widget_id);
  task.title = std::move(*cleaned);
  task.day = std::string(day);
  task.created_at = now;
  task.updated_at = now;
  // The insert fills in the position, so the task can be returned without reading it back.
  if (auto inserted = tasks_->insert(task); !inserted) return fail(std::move(inserted).error());
  return task;
}

Result<Task> TaskService::rename_task(std::string_view id, std::string_view title) {
  auto cleaned = validate_task_title(title);
  if (!cleaned) return fail(std::move(cleaned).error());
  auto changed = tasks_->rename(id, *cleaned, clock_->now_ms());
  if (!changed) return fail(std::move(changed).error());
  // The store answers false for an unknown id and for a deleted task alike.
  if (!*changed) return fail(task_not_found(id));
  return require_task(id);
}

Result<Task> TaskService::mark_task_done(std::string_view id, bool done) {
  auto changed = tasks_->set_done(id, done, clock_->now_ms());
  if (!changed) return fail(std::move(changed).error());
  if (!*changed) return fail(task_not_found(id));
  // Only finishing a task clears it as the current one; marking it undone does not make it current
  // again. The mark is stored before this step, and get_current_task passes over a done task in
  // any case.
  if (done) {
    if (auto cleared = clear_current_task_if(id); !cleared) return fail(std::move(cleared).error());
  }
  return require_task(id);
}

Result<Task> TaskService::set_task_estimate(std::string_view id, std::optional<int64_t> estimate) {
  // No estimate passes the check and removes the stored one.
  if (estimate && (*estimate < 1 || *estimate > MAX_ESTIMATE)) {
    return fail(
        CoreError::invalid_input(fmt::format("an estimate is 1–{} pomodoros", MAX_ESTIMATE)));
  }
  auto changed = tasks_->set_estimate(id, estimate, clock_->now_ms());
  if (!changed) return fail(std::move(changed).error());
  if (!*changed) return fail(task_not_found(id));
  return require_task(id);
}

Status TaskService::remove_task(std::string_view id) {
  auto changed = tasks_->delete_task(id, clock_->now_ms());
  if (!changed) return fail(std::move(changed).error());
  if (!*changed) return fail(task_not_found(id));
  return clear_current_task_if(id);
}

Result<Task> TaskService::restore_task(std::string_view id) {
  auto changed = tasks_->restore(id, clock_->now_ms());
  if (!changed) return fail(std::move(changed).error());
  // Covers an unknown id, a task that is not deleted and one whose widget is not live. A restored
  // task does not become the current one again.
  if (!*changed) return fail(task_not_found(id));
  return require_task(id);
}

Result<std::vector<Task>> TaskService::move_tasks_to_day(std::span<const std::string> ids,
                                                         std::string_view day) {
  if (!is_valid_day(day)) return fail(invalid_day(day));
  // Refused before the store is called, so a list that is too long moves nothing.
  if (ids.size() > MAX_TASKS_PER_CALL) return fail(too_many_ids());
  if (auto moved = tasks_->move_to_day(ids, day, clock_->now_ms()); !moved) {
    return fail(std::move(moved).error());
  }
  std::vector<Task> out;
  // Answers in the order of the ids given, leaving out those that no longer name a live task.
  for (const std::string& id : ids) {
    auto task = tasks_->get(id);
    if (!task) return fail(std::move(task).error());
    if (*task) out.push_back(std::move(**task));
  }
  return out;
}

Result<std::vector<Task>> TaskService::reorder_tasks(std::string_view widget_id,
                                                     std::span<const std::string> ids) {
  if (ids.size() > MAX_TASKS_PER_CALL) return fail(too_many_ids());
  auto widget = board::require_widget_of_kind(*widgets_, widget_id, board::WidgetKind::Tasks);
  if (!widget) return fail(std::move(widget).error());

  // A repeated id would take part twice and leave two tasks on one position:
  // only its first place counts.
  std::vector<std::string> order;
  order.reserve(ids.size());
  // The views point into the caller's ids, which outlive this set.
  std::unordered_set<std::string_view> seen;
  for (const std::string& id : ids) {
    // second is true only when the id was not in the set yet, so c, a, c becomes c, a.
    if (seen.insert(id).second) order.push_back(id);
  }
  if (auto done = tasks_->reorder(widget_id, order, clock_->now_ms()); !done) {
    return fail(std::move(done).error());
  }
  // Returns the widget's whole list by day and then position, not just the ids given.
  return tasks_->list(widget_id);
}

Result<std::optional<Task>> TaskService::get_current_task() {
  auto current = settings_->get(keys::kTasksCurrent);
  if (!current) return fail(std::move(current).error());
  // An empty text is how a cleared current task is stored, so it counts the same as no setting at
  // all.
  if (!*current || (*current)->empty()) return std::optional<Task>();
  auto task = tasks_->get(**current);
  if (!task) return fail(std::move(task).error());
  // The id may still be set while its task is deleted or done. That reads as no current task, and
  // the setting itself is left as it is.
  if (!*task || (*task)->done) return std::optional<Task>();
  return std::move(*task);
}

Result<std::optional<Task>> TaskService::make_current_task(const std::optional<std::string>& id) {
  if (!id) {
    if (auto cleared = settings_->put(keys::kTasksCurrent, "", clock_->now_ms()); !cleared) {
      return fail(std::move(cleared).error());
    }
    return std::optional<Task>();
  }
  // The checks come before the write, so an unknown or finished task leaves the earlier current
  // task in place.
  auto task = require_task(*id);
  if (!task) return fail(std::move(task).error());
  if (task->done) return fail(CoreError::invalid_state("that task is already done"));
  if (auto stored = settings_->put(keys::kTasksCurrent, *id, clock_->now_ms()); !stored) {
    return fail(std::move(stored).error());
  }
  return std::optional<Task>(std::move(*task));
}

Result<uint8_t> TaskService::get_day_start_hour() {
  auto stored = settings_->get(keys::kTasksDayStartHour);
  if (!stored) return fail(std::move(stored).error());
  return *stored ? parse_day_start_hour(**stored) : uint8_t{0};
}

Result<uint8_t> TaskService::set_day_start_hour(uint8_t hour) {
  if (hour > MAX_DAY_START_HOUR) {
    return fail(CoreError::invalid_input(
        fmt::format("day start hour must be 0–{}", int{MAX_DAY_START_HOUR})));
  }
  // One character is enough because the hour is at most 6: 6 becomes '6'. A limit above 9 would
  // need more than one digit here.
  const std::string digit(1, static_cast<char>('0' + hour));
  if (auto stored = settings_->put(keys::kTasksDayStartHour, digit, clock_->now_ms()); !stored) {
    return fail(std::move(stored).error());
  }
  return hour;
}

}  // namespace tobri::core::tasks
