// TaskService, the rules of the day planner: every input is checked here,
// times come from the clock and new ids are made here, the current task and
// the day-start hour live in the settings table, and every change goes
// through the task store.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/board/widget_store.h"
#include "core/settings/settings_store.h"
#include "core/tasks/task.h"
#include "core/tasks/task_store.h"

namespace tobri::core::tasks {

// The title rule: cleaned with clean_line_text, then
//   InvalidInput "task title cannot be empty"
//   InvalidInput "task title cannot exceed 500 characters"
// Answers the cleaned title.
Result<std::string> validate_task_title(std::string_view title);

// The stored day-start hour: an unsigned 8-bit decimal (digits only after
// one optional "+", at most 255) from 0 to 6; anything else reads as 0.
uint8_t parse_day_start_hour(std::string_view stored);

// Holds no state and no lock; callable from any number of threads. The steps
// of one operation are separate store calls (only move_to_day and reorder
// are transactions), so another call may run between them. Checks come
// before the first write, in the order given; a refused call writes nothing.
// Store failures pass through as Storage.
class TaskService {
 public:
  TaskService(std::shared_ptr<TaskStore> tasks, std::shared_ptr<board::WidgetStore> widgets,
              std::shared_ptr<settings::SettingsStore> settings, std::shared_ptr<const Clock> clock);

  // The widget's live tasks, ordered by day, position, id. NotFound widget.
  Result<std::vector<Task>> list_widget_tasks(std::string_view widget_id);
  // The same tasks handed to `row` one at a time, in one Task reused for
  // every row (TaskStore::each); the widget is checked first.
  Status each_widget_task(std::string_view widget_id, const std::function<void(const Task&)>& row);
  // Title rule, day rule, then the widget check; the new task comes last in
  // its widget.
  Result<Task> create_task(std::string_view widget_id, std::string_view title, std::string_view day);
  Result<Task> rename_task(std::string_view id, std::string_view title);
  // Marking done stamps done_at (again when already done) and stops the task
  // being current; marking not done clears done_at and never makes it current.
  Result<Task> mark_task_done(std::string_view id, bool done);
  // InvalidInput "an estimate is 1–20 pomodoros"; none clears the estimate.
  Result<Task> set_task_estimate(std::string_view id, std::optional<int64_t> estimate);
  // Soft-deletes the task and stops it being current.
  Status remove_task(std::string_view id);
  // Brings back a deleted task of a live widget as it was (never current).
  Result<Task> restore_task(std::string_view id);
  // Day rule, then InvalidInput "at most 1000 tasks per call". The live tasks
  // named move to the end of their widgets in the order given (a repeated id
  // moves again); answers them in that order, absent ones left out.
  Result<std::vector<Task>> move_tasks_to_day(std::span<const std::string> ids, std::string_view day);
  // InvalidInput "at most 1000 tasks per call", then the widget check. The
  // named tasks of the widget take the positions they hold, sorted, in the
  // order given; a repeated id counts at its first place only. Answers the
  // widget's whole list.
  Result<std::vector<Task>> reorder_tasks(std::string_view widget_id,
                                          std::span<const std::string> ids);
  // The task named by tasks.current while it is live and not done.
  Result<std::optional<Task>> get_current_task();
  // With an id: NotFound task, InvalidState "that task is already done";
  // without: clears the current task.
  Result<std::optional<Task>> make_current_task(const std::optional<std::string>& id);
  Result<uint8_t> get_day_start_hour();
  // InvalidInput "day start hour must be 0–6".
  Result<uint8_t> set_day_start_hour(uint8_t hour);

 private:
  Result<Task> require_task(std::string_view id);
  Status clear_current_task_if(std::string_view id);

  std::shared_ptr<TaskStore> tasks_;
  std::shared_ptr<board::WidgetStore> widgets_;
  std::shared_ptr<settings::SettingsStore> settings_;
  std::shared_ptr<const Clock> clock_;
};

}  // namespace tobri::core::tasks
