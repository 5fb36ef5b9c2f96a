// TaskStore, the store interface over the tasks table. The store decides the
// order of a widget's tasks: the position of a new or moved task, the order
// of lists and how a reorder hands positions out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/tasks/task.h"

namespace tobri::core::tasks {

// Positions: a widget's next position is one more than the largest its rows
// ever held (deleted rows and every day included), 0 for its first task;
// positions are never compacted. Lists come ordered by day, position, id.
//
// Every operation is whole under the store lock (move_to_day and reorder as
// one transaction each) and fails only with Storage; "now" becomes the
// updated_at of every row it changes. A statement that matches no live row
// is no failure: the single-row writes answer false.
class TaskStore {
 public:
  virtual ~TaskStore() = default;

  // The widget's live tasks, ordered by day, position, id.
  virtual Result<std::vector<Task>> list(std::string_view widget_id) = 0;
  // The same tasks handed to `row` one at a time as they are read, in one
  // Task the store reuses for every row (a long list is read without a copy
  // of each row's texts). A failure stops the rows where it comes.
  virtual Status each(std::string_view widget_id, const std::function<void(const Task&)>& row) = 0;
  // The live task with that id.
  virtual Result<std::optional<Task>> get(std::string_view id) = 0;
  // Inserts the task (its position ignored) and writes the position the
  // store gave it into task.
  virtual Status insert(Task& task) = 0;
  // done_at becomes now when done, none when not (also re-stamped on a task
  // that was already done). True when exactly one live row changed.
  virtual Result<bool> set_done(std::string_view id, bool done, int64_t now) = 0;
  virtual Result<bool> rename(std::string_view id, std::string_view title, int64_t now) = 0;
  virtual Result<bool> set_estimate(std::string_view id, std::optional<int64_t> estimate,
                                    int64_t now) = 0;
  // Soft-deletes a live task.
  virtual Result<bool> delete_task(std::string_view id, int64_t now) = 0;
  // Makes a deleted task live again, only while its widget is live.
  virtual Result<bool> restore(std::string_view id, int64_t now) = 0;
  // Each live task named, in order, gets the day and the next position of its
  // widget; the number of rows changed.
  virtual Result<int64_t> move_to_day(std::span<const std::string> ids, std::string_view day,
                                      int64_t now) = 0;
  // The positions the named live tasks of the widget hold, sorted ascending,
  // handed out again in the order named; ids of other widgets and of deleted
  // or absent tasks take no part; rows whose position does not change keep
  // their updated_at.
  virtual Status reorder(std::string_view widget_id, std::span<const std::string> ids,
                         int64_t now) = 0;
};

}  // namespace tobri::core::tasks
