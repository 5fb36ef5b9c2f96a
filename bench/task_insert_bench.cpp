// What one task insert costs in a widget that already holds 10 tasks and in
// one that holds 10,000: the store gives the new task the next position of its
// widget, which should cost the same whatever the widget holds. The database
// is a real tobri.db opened as the app opens it (WAL, synchronous NORMAL).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/base/testing/temp_dir.h"
#include "core/db/open.h"
#include "core/store/sqlite_store.h"
#include "core/tasks/sqlite_task_store.h"

namespace {

using namespace tobri::core;

template <class T>
T checked(Result<T> result) {
  if (!result) std::abort();
  return std::move(result).value();
}

void must(const Status& status) {
  if (!status) std::abort();
}

// A tasks widget "w" holding `count` tasks, every third one deleted.
std::shared_ptr<store::SqliteStore> widget_with_tasks(const testing::TempDir& dir, int64_t count) {
  auto store = std::make_shared<store::SqliteStore>(checked(db::open_database(dir.path())).connection);
  store->with([&](store::Connection& c) {
    must(c.execute_batch(
        "INSERT INTO widgets (id, kind, col, row, w, h, created_at, updated_at, page) "
        "VALUES ('w', 'tasks', 0, 0, 6, 6, 1, 1, 0)"));
    must(c.execute_batch("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
                         std::to_string(count) +
                         ") INSERT INTO tasks (id, widget_id, title, day, position, created_at, updated_at, "
                         "deleted) SELECT 'task ' || i, 'w', 'a task', '2024-05-01', i, 1, 1, i % 3 = 2 FROM n"));
  });
  return store;
}

void BM_TaskInsert(benchmark::State& state) {
  const testing::TempDir dir;
  auto store = widget_with_tasks(dir, state.range(0));
  tasks::SqliteTaskStore tasks(store);
  tasks::Task task;
  task.id = "new";
  task.widget_id = "w";
  task.title = "one more";
  task.day = "2024-05-01";
  for (auto _ : state) {
    must(tasks.insert(task));
    benchmark::DoNotOptimize(task.position);
    // The widget keeps its size: the new row goes again, off the clock.
    state.PauseTiming();
    store->with([](store::Connection& c) { must(c.execute_batch("DELETE FROM tasks WHERE id = 'new'")); });
    state.ResumeTiming();
  }
  state.counters["tasks"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_TaskInsert)->Arg(10)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace
