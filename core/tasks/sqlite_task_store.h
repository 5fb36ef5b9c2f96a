// SqliteTaskStore, the TaskStore answered by the shared SqliteStore.
#pragma once

#include <memory>

#include "core/store/sqlite_store.h"
#include "core/tasks/task_store.h"

namespace tobri::core::tasks {

// Answers the TaskStore interface with SQL on a shared SqliteStore and keeps no task data in
// memory between calls. Writes to a single task return whether a row changed, so an unknown id
// comes back as false and not as an error. insert writes the position it was given into the
// caller's task.
class SqliteTaskStore final : public TaskStore {
 public:
  explicit SqliteTaskStore(std::shared_ptr<store::SqliteStore> store) : store_(std::move(store)) {}

  Result<std::vector<Task>> list(std::string_view widget_id) override;
  Status each(std::string_view widget_id, const std::function<void(const Task&)>& row) override;
  Result<std::optional<Task>> get(std::string_view id) override;
  Status insert(Task& task) override;
  Result<bool> set_done(std::string_view id, bool done, int64_t now) override;
  Result<bool> rename(std::string_view id, std::string_view title, int64_t now) override;
  Result<bool> set_estimate(std::string_view id, std::optional<int64_t> estimate,
                            int64_t now) override;
  Result<bool> delete_task(std::string_view id, int64_t now) override;
  Result<bool> restore(std::string_view id, int64_t now) override;
  Result<int64_t> move_to_day(std::span<const std::string> ids, std::string_view day,
                              int64_t now) override;
  Status reorder(std::string_view widget_id, std::span<const std::string> ids,
                 int64_t now) override;

 private:
  // Shared with other holders of the same database, and kept alive for as long as this store
  // exists.
  std::shared_ptr<store::SqliteStore> store_;
};

}  // namespace tobri::core::tasks
