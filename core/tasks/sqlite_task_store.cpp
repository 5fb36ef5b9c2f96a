// The statements of the tasks table, each prepared through the connection's
// statement cache.
#include "core/tasks/sqlite_task_store.h"

#include <algorithm>
#include <utility>

#include "core/store/db_error.h"
#include "core/store/row_reader.h"

namespace tobri::core::tasks {
namespace {

using store::Connection;
using store::RowReader;
using store::changed_one_row;

// The columns every select reads, in the order read_task_row expects.
#define TASK_COLUMNS \
  "id, COALESCE(widget_id, ''), title, day, done, done_at, position, created_at, updated_at, estimate"

// The next position of a widget: one past the largest that any of its rows,
// live or deleted, has held, -1 + 1 for the first. Each MAX is one seek on the
// index tasks_live_widget (widget_id, deleted, position), live and deleted
// rows apart, so an insert costs the same in a widget of ten tasks and of ten
// thousand.
#define NEXT_POSITION(widget)                                                                  \
  "(MAX(COALESCE((SELECT MAX(t.position) FROM tasks t WHERE t.widget_id = " widget            \
  " AND t.deleted = 0), -1), COALESCE((SELECT MAX(t.position) FROM tasks t WHERE t.widget_id = " \
  widget " AND t.deleted = 1), -1)) + 1)"

// Runs the reads and writes of the tasks table over the shared store. A method borrows the
// connection through with(), or through transaction() where several rows must change together,
// binds its arguments to a statement below in the order ?1, ?2 and so on, and passes failures on
// as results. Deleting only sets a flag: the row keeps its position, stays out of the reads and of
// the other writes by id, and can come back through restore.
constexpr std::string_view kList =
    "SELECT " TASK_COLUMNS
    " FROM tasks WHERE widget_id = ?1 AND deleted = 0 "
    "ORDER BY day, position, id";
constexpr std::string_view kGet = "SELECT " TASK_COLUMNS " FROM tasks WHERE id = ?1 AND deleted = 0";
// The position is worked out inside the insert and handed back by RETURNING, so no separate read
// is needed. With a largest live position of 4 and a largest deleted one of 6 the new row gets 7;
// in an empty widget both fall back to -1 and it gets 0.
constexpr std::string_view kInsert =
    "INSERT INTO tasks (id, widget_id, title, day, done, done_at, position, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, " NEXT_POSITION("?2") ", ?7, ?8) "
    "RETURNING position";
// The CASE has no ELSE, so clearing done also sets done_at to NULL, while marking a done task
// again stamps it anew.
constexpr std::string_view kSetDone =
    "UPDATE tasks SET done = ?2, done_at = CASE WHEN ?2 THEN ?3 END, updated_at = ?3 "
    "WHERE id = ?1 AND deleted = 0";
constexpr std::string_view kRename =
    "UPDATE tasks SET title = ?2, updated_at = ?3 WHERE id = ?1 AND deleted = 0";
constexpr std::string_view kSetEstimate =
    "UPDATE tasks SET estimate = ?2, updated_at = ?3 WHERE id = ?1 AND deleted = 0";
constexpr std::string_view kDelete =
    "UPDATE tasks SET deleted = 1, updated_at = ?2 WHERE id = ?1 AND deleted = 0";
// A live task does not match, so restoring it changes nothing. The subquery keeps a task deleted
// while its widget is deleted, and a NULL widget_id matches no widget either.
constexpr std::string_view kRestore =
    "UPDATE tasks SET deleted = 0, updated_at = ?2 "
    "WHERE id = ?1 AND deleted = 1 AND widget_id IN (SELECT id FROM widgets WHERE deleted = 0)";
// tasks.widget_id is the row being moved and t the rows searched. The moved row counts too, so a
// task that already holds the largest position, say 4, still goes on to 5.
constexpr std::string_view kMoveToDay =
    "UPDATE tasks SET day = ?2, updated_at = ?3, position = " NEXT_POSITION("tasks.widget_id") " "
    "WHERE id = ?1 AND deleted = 0";
constexpr std::string_view kReorderRead =
    "SELECT position FROM tasks WHERE id = ?1 AND widget_id = ?2 AND deleted = 0";
// The last condition leaves a row that already has its position untouched, updated_at included.
constexpr std::string_view kReorderWrite =
    "UPDATE tasks SET position = ?2, updated_at = ?3 WHERE id = ?1 AND position != ?2";

#undef TASK_COLUMNS
#undef NEXT_POSITION

// Reads the current row into `t`, whose texts keep their room.
Status read_task_row_into(const store::Statement& stmt, Task& t) {
  // The numbers follow the order of TASK_COLUMNS, so a column added there anywhere but at the end
  // shifts the ones after it. Each field of the task is assigned here, optional ones included,
  // because each() reuses one Task and a skipped field would carry over from the row before.
  RowReader row(stmt);
  row.text(0, t.id);
  row.text(1, t.widget_id);
  row.text(2, t.title);
  row.text(3, t.day);
  t.done = row.integer(4) != 0;
  t.done_at = row.optional_integer(5);
  t.position = row.integer(6);
  t.created_at = row.integer(7);
  t.updated_at = row.integer(8);
  t.estimate = row.optional_integer(9);
  return row.finish();
}

Result<Task> read_task_row(const store::Statement& stmt) {
  Task t;
  if (auto ok = read_task_row_into(stmt, t); !ok) return fail(std::move(ok).error());
  return t;
}

}  // namespace

Result<std::vector<Task>> SqliteTaskStore::list(std::string_view widget_id) {
  std::vector<Task> tasks;
  // The callback copies each task, since the one it is given is overwritten by the next row. If
  // reading fails midway, the rows gathered so far are dropped.
  if (auto read = each(widget_id, [&](const Task& t) { tasks.push_back(t); }); !read) {
    return fail(std::move(read).error());
  }
  return tasks;
}

Status SqliteTaskStore::each(std::string_view widget_id, const std::function<void(const Task&)>& row) {
  return store_->with([&](Connection& c) -> Status {
    auto stmt = c.cached(kList, widget_id);
    if (!stmt) return fail(std::move(stmt).error());
    // One Task serves all rows, so the reference given to the callback holds the current row only
    // until the callback returns. Rows handed over before a failure are not taken back.
    Task t;
    for (;;) {
      auto has_row = (*stmt)->step();
      if (!has_row) return fail(std::move(has_row).error());
      if (!*has_row) return Ok{};
      if (auto read = read_task_row_into(**stmt, t); !read) return read;
      row(t);
    }
  });
}

Result<std::optional<Task>> SqliteTaskStore::get(std::string_view id) {
  return store_->with([&](Connection& c) -> Result<std::optional<Task>> {
    auto stmt = c.cached(kGet, id);
    if (!stmt) return fail(std::move(stmt).error());
    return store::first_row(**stmt, read_task_row);
  });
}

Status SqliteTaskStore::insert(Task& task) {
  return store_->with([&](Connection& c) -> Status {
    auto stmt = c.cached(kInsert, task.id, task.widget_id, task.title, task.day, task.done,
                      task.done_at, task.created_at, task.updated_at);
    if (!stmt) return fail(std::move(stmt).error());
    auto position = store::first_row(**stmt, store::read_integer_column);
    if (!position) return fail(std::move(position).error());
    if (!*position) {
      return fail(store::storage_error(SQLITE_ERROR, "the task insert returned no position"));
    }
    // Runs the statement to its end so the insert is complete.
    if (auto done = (*stmt)->step(); !done) return fail(std::move(done).error());
    // Set only after the statement has run to its end, so a failed insert leaves the caller's task
    // as it was.
    task.position = **position;
    return Ok{};
  });
}

Result<bool> SqliteTaskStore::set_done(std::string_view id, bool done, int64_t now) {
  return store_->with([&](Connection& c) { return changed_one_row(c, kSetDone, id, done, now); });
}

Result<bool> SqliteTaskStore::rename(std::string_view id, std::string_view title, int64_t now) {
  return store_->with([&](Connection& c) { return changed_one_row(c, kRename, id, title, now); });
}

Result<bool> SqliteTaskStore::set_estimate(std::string_view id, std::optional<int64_t> estimate,
                                           int64_t now) {
  return store_->with(
      [&](Connection& c) { return changed_one_row(c, kSetEstimate, id, estimate, now); });
}

Result<bool> SqliteTaskStore::delete_task(std::string_view id, int64_t now) {
  return store_->with([&](Connection& c) { return changed_one_row(c, kDelete, id, now); });
}

Result<bool> SqliteTaskStore::restore(std::string_view id, int64_t now) {
  return store_->with([&](Connection& c) { return changed_one_row(c, kRestore, id, now); });
}

Result<int64_t> SqliteTaskStore::move_to_day(std::span<const std::string> ids,
                                             std::string_view day, int64_t now) {
  return store_->transaction([&](Connection& c) -> Result<int64_t> {
    int64_t changed = 0;
    // Ids that are unknown or deleted change no row and add nothing to the count. In a widget with
    // positions 0 to 4, moving b and then a gives them 5 and 6.
    for (const std::string& id : ids) {
      // Each move sees the positions the ones before it took.
      auto n = c.run(kMoveToDay, id, day, now);
      if (!n) return fail(std::move(n).error());
      changed += *n;
    }
    return changed;
  });
}

Status SqliteTaskStore::reorder(std::string_view widget_id, std::span<const std::string> ids,
                                int64_t now) {
  return store_->transaction([&](Connection& c) -> Status {
    // The views point into the caller's ids, which stay in place for the whole call.
    std::vector<std::pair<std::string_view, int64_t>> listed;  // id, its position now
    for (const std::string& id : ids) {
      auto stmt = c.cached(kReorderRead, id, widget_id);
      if (!stmt) return fail(std::move(stmt).error());
      auto position = store::first_row(**stmt, store::read_integer_column);
      if (!position) return fail(std::move(position).error());
      // An id that is unknown, deleted or in another widget reads no row and drops out, so it
      // neither gives nor takes a position.
      if (*position) listed.emplace_back(id, **position);
    }
    // The listed tasks share out the positions they already hold, smallest first. With a at 0, b
    // at 1 and c at 2, the order c, a sorts 2 and 0 into 0 and 2: c gets 0, a gets 2, and b stays
    // at 1. All positions are read before the first write, as a write in between would change what
    // later reads find.
    std::vector<int64_t> positions;
    positions.reserve(listed.size());
    for (const auto& [id, position] : listed) positions.push_back(position);
    std::sort(positions.begin(), positions.end());
    for (std::size_t i = 0; i < listed.size(); ++i) {
      if (auto n = c.run(kReorderWrite, listed[i].first, positions[i], now); !n) {
        return fail(std::move(n).error());
      }
    }
    return Ok{};
  });
}

}  // namespace tobri::core::tasks
