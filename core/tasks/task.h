// Task, one entry of a tasks widget's day planner, and the limits on what a
// task may hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tobri::core::tasks {

// Characters (Unicode scalar values) of a cleaned title.
inline constexpr std::size_t MAX_TASK_TITLE_CHARS = 500;
// Ids in one move or reorder request.
inline constexpr std::size_t MAX_TASKS_PER_CALL = 1000;
// The largest estimate in pomodoros; the smallest is 1.
inline constexpr int64_t MAX_ESTIMATE = 20;
// The latest hour at which a task day may begin; the earliest is 0.
inline constexpr uint8_t MAX_DAY_START_HOUR = 6;

struct Task {
  std::string id;                  // a ULID made when the task is created
  std::string widget_id;           // the tasks widget; empty for a row without one
  std::string title;               // one clean line of 1 to 500 characters
  std::string day;                 // "YYYY-MM-DD"
  bool done = false;
  std::optional<int64_t> done_at;  // Unix ms of the last time it was marked done
  int64_t position = 0;            // order within its widget, given by the store
  std::optional<int64_t> estimate; // planned pomodoros, 1 to 20
  int64_t created_at = 0;          // Unix ms
  int64_t updated_at = 0;
  friend bool operator==(const Task&, const Task&) = default;
};

}  // namespace tobri::core::tasks
