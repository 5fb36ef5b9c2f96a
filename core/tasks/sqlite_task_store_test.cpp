// The task store on a real database: positions, list order, the moves and
// the reorder, and which rows the single-row writes touch.
#include "core/tasks/sqlite_task_store.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "core/board/testing/board_db.h"

namespace tobri::core::tasks {
namespace {

using board::testing::BoardDb;

// The statement of the store that the connection's cache holds for the SQL
// starting with `prefix`: the store's own text, as it runs.
sqlite3_stmt* store_statement(store::Connection& c, std::string_view prefix) {
  // Walks the prepared statements of the connection and gives null when none matches, so a test
  // must run the store's insert or move once before asking for it.
  for (sqlite3_stmt* s = sqlite3_next_stmt(c.handle(), nullptr); s; s = sqlite3_next_stmt(c.handle(), s)) {
    if (std::string_view(sqlite3_sql(s)).substr(0, prefix.size()) == prefix) return s;
  }
  return nullptr;
}

// The detail of every line of the statement's EXPLAIN QUERY PLAN.
std::vector<std::string> query_plan(store::Connection& c, sqlite3_stmt* stmt) {
  // Only the plan is asked for, so the parameters in the copied SQL can stay unbound. Column 3 of
  // each plan row holds the detail text.
  auto explain = db::testing::checked(c.prepare(std::string("EXPLAIN QUERY PLAN ") + sqlite3_sql(stmt)));
  std::vector<std::string> lines;
  while (db::testing::checked(explain.step())) lines.push_back(explain.column_text(3));
  return lines;
}

// Gives each test its own database object with two tasks widgets, w and v, so that a test can show
// that work in one leaves the other alone. make builds a task in memory, add also stores it and
// returns the position the store gave it.
class TaskStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.widget("w", "tasks", 0, 0, 0, 6, 6);
    db_.widget("v", "tasks", 0, 6, 0, 6, 6);
  }
  Task make(std::string id, std::string widget, std::string day = "2024-05-01") {
    Task t;
    t.id = std::move(id);
    t.widget_id = std::move(widget);
    t.title = "t " + t.id;
    t.day = std::move(day);
    t.created_at = 1;
    t.updated_at = 1;
    return t;
  }
  int64_t add(std::string id, std::string widget = "w", std::string day = "2024-05-01") {
    Task t = make(std::move(id), std::move(widget), std::move(day));
    EXPECT_TRUE(store_.insert(t));
    // The insert wrote the position into t. If it failed, the expectation above is recorded and
    // this is still the default 0.
    return t.position;
  }
  // "id position updated_at" of every row of widget w, by position.
  std::string positions() {
    return db_.dump("SELECT id, position, updated_at FROM tasks WHERE widget_id = 'w' ORDER BY position, id");
  }

  BoardDb db_;
  // Declared after db_ because it is built from the store that db_ holds.
  SqliteTaskStore store_{db_.store};
};

TEST_F(TaskStoreTest, PositionsCountEveryRowTheWidgetEverHad) {
  EXPECT_EQ(add("a"), 0);
  EXPECT_EQ(add("other", "v"), 0);  // widgets count apart
  ASSERT_TRUE(*store_.delete_task("a", 2));
  // The deleted a still holds 0, so b gets 1 and not the freed place.
  EXPECT_EQ(add("b"), 1);
  EXPECT_EQ(add("c", "w", "2020-01-01"), 2);  // any day

  auto got = store_.get("b");
  ASSERT_TRUE(got && *got);
  Task expected = make("b", "w");
  expected.position = 1;
  // Compares whole tasks, so the timestamps and the empty done_at and estimate are checked along
  // with the position.
  EXPECT_EQ(**got, expected);
}

TEST_F(TaskStoreTest, ListsLiveTasksByDayThenPositionThenId) {
  add("late", "w", "2024-05-02");
  add("early", "w", "2024-05-01");
  add("gone", "w", "2024-05-01");
  add("first", "w", "2024-04-30");
  ASSERT_TRUE(*store_.delete_task("gone", 2));
  // The store's insert takes a fresh position for every row, so the tie at 9 is made with plain
  // SQL. tie-b goes in first so that insertion order alone would list the two the wrong way round.
  db_.exec("INSERT INTO tasks (id, title, position, created_at, updated_at, widget_id, day) "
           "VALUES ('tie-b', 'x', 9, 1, 1, 'w', '2024-05-02'), ('tie-a', 'x', 9, 1, 1, 'w', '2024-05-02')");

  auto listed = store_.list("w");
  ASSERT_TRUE(listed);
  std::vector<std::string> ids;
  for (const Task& t : *listed) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"first", "early", "late", "tie-a", "tie-b"}));
}


TEST_F(TaskStoreTest, EachHandsOverTheListedRowsInOneReusedTask) {
  // A long title before a short one, an estimate and a done_at before a row
  // without them: nothing of a row stays behind in the next.
  db_.exec("INSERT INTO tasks (id, title, position, created_at, updated_at, widget_id, day, estimate, done, done_at) "
           "VALUES ('a', 'a title longer than the short string of the library', 0, 1, 2, 'w', '2024-05-01', 3, 1, 7), "
           "('b', 'b', 1, 1, 1, 'w', '2024-05-01', NULL, 0, NULL), ('c', 'c', 0, 1, 1, 'v', '2024-05-01', 1, 0, NULL)");
  std::vector<Task> handed;
  std::vector<const Task*> places;
  ASSERT_TRUE(store_.each("w", [&](const Task& t) {
    // Copies the row, as the task behind the reference is about to be reused; the address is kept
    // apart to compare below.
    handed.push_back(t);
    places.push_back(&t);
  }));
  auto listed = store_.list("w");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ(handed, *listed);
  // Both rows were handed over at the same address, which shows that one Task was reused.
  EXPECT_EQ(places.front(), places.back());
  EXPECT_EQ(listed->front().title, "a title longer than the short string of the library");
  EXPECT_EQ(listed->back().estimate, std::nullopt);
  EXPECT_EQ(listed->back().done_at, std::nullopt);
}
TEST_F(TaskStoreTest, MovedTasksTakeTheNextPositionsInTheOrderGiven) {
  for (const char* id : {"a", "b", "c", "d", "e"}) add(id);  // 0 .. 4
  ASSERT_TRUE(*store_.delete_task("c", 2));
  // Mixes live tasks out of order with a deleted one, an unknown one and one from the other
  // widget.
  const std::vector<std::string> ids{"b", "a", "c", "nope", "x-other"};
  add("x-other", "v");

  auto changed = store_.move_to_day(ids, "2024-06-01", 7);

  ASSERT_TRUE(changed) << changed.error().debug();
  // b, a and x-other moved; the deleted c and the unknown id did not count.
  EXPECT_EQ(*changed, 3);
  // The largest position before the move was 4, so b gets 5 and a gets 6 in the order given. c, d
  // and e keep both their position and their time.
  EXPECT_EQ(positions(), "c|2|2\nd|3|1\ne|4|1\nb|5|7\na|6|7\n");
  // x-other held 0 in widget v and moves on to 1, counted within its own widget.
  EXPECT_EQ(db_.dump("SELECT position, day FROM tasks WHERE id = 'x-other'"), "1|2024-06-01\n");
  EXPECT_EQ(*store_.move_to_day({}, "2024-06-01", 8), 0);
}

TEST_F(TaskStoreTest, AReorderHandsOutTheListedPositionsOnly) {
  for (const char* id : {"a", "b", "c"}) add(id);  // a 0, b 1, c 2
  add("z", "v");

  const std::vector<std::string> ids{"c", "a", "z", "nope"};
  ASSERT_TRUE(store_.reorder("w", ids, 9));
  // b keeps its position and its updated_at; z of another widget is ignored.
  EXPECT_EQ(positions(), "c|0|9\nb|1|1\na|2|9\n");
  EXPECT_EQ(db_.dump("SELECT position, updated_at FROM tasks WHERE id = 'z'"), "0|1\n");

  // Already in that order: nothing is written.
  ASSERT_TRUE(store_.reorder("w", ids, 10));
  EXPECT_EQ(positions(), "c|0|9\nb|1|1\na|2|9\n");
}

TEST_F(TaskStoreTest, SingleRowWritesTouchOnlyLiveTasks) {
  add("a");
  add("b");
  ASSERT_TRUE(*store_.delete_task("b", 2));

  EXPECT_TRUE(*store_.set_done("a", true, 3));
  EXPECT_EQ(store_.get("a")->value().done_at, 3);
  EXPECT_TRUE(*store_.set_done("a", true, 4));  // re-stamped
  EXPECT_EQ(store_.get("a")->value().done_at, 4);
  EXPECT_TRUE(*store_.set_done("a", false, 5));
  EXPECT_EQ(store_.get("a")->value().done_at, std::nullopt);
  EXPECT_TRUE(*store_.set_estimate("a", 3, 6));
  EXPECT_EQ(store_.get("a")->value().estimate, 3);
  EXPECT_TRUE(*store_.set_estimate("a", std::nullopt, 6));
  EXPECT_EQ(store_.get("a")->value().estimate, std::nullopt);

  // One id is of a deleted row and the other of no row; the writes answer false for both.
  for (const char* id : {"b", "nope"}) {
    EXPECT_FALSE(*store_.set_done(id, true, 7));
    EXPECT_FALSE(*store_.rename(id, "x", 7));
    EXPECT_FALSE(*store_.set_estimate(id, 1, 7));
    EXPECT_FALSE(*store_.delete_task(id, 7));
    EXPECT_EQ(*store_.get(id), std::nullopt);
  }
  // Still the time of the delete, so none of the refused writes stamped the row.
  EXPECT_EQ(db_.count("SELECT updated_at FROM tasks WHERE id = 'b'"), 2);
}

TEST_F(TaskStoreTest, OnlyADeletedTaskOfALiveWidgetIsRestored) {
  add("a");
  add("b");
  add("c", "v");
  // Names no widget, so the widget condition of restore has nothing to match. It starts out
  // deleted, which leaves that condition as the one that refuses it.
  db_.exec("INSERT INTO tasks (id, title, position, created_at, updated_at, deleted) "
           "VALUES ('orphan', 'x', 0, 1, 1, 1)");
  ASSERT_TRUE(*store_.delete_task("a", 2));
  ASSERT_TRUE(*store_.delete_task("c", 2));
  // c is already deleted by now, so its refusal below comes from the state of its widget.
  db_.exec("UPDATE widgets SET deleted = 1 WHERE id = 'v'");

  EXPECT_TRUE(*store_.restore("a", 3));
  EXPECT_EQ(store_.get("a")->value().updated_at, 3);
  EXPECT_FALSE(*store_.restore("b", 3));       // live
  EXPECT_FALSE(*store_.restore("c", 3));       // its widget is deleted
  EXPECT_FALSE(*store_.restore("orphan", 3));  // no widget
  EXPECT_FALSE(*store_.restore("nope", 3));
}

TEST_F(TaskStoreTest, TheNextPositionIsOneSeekOnTheWidgetIndexForLiveAndForDeletedRows) {
  // The insert and the move run once so that both statements are in the connection's cache, where
  // store_statement looks for them.
  add("a");
  ASSERT_TRUE(store_.move_to_day(std::vector<std::string>{"a"}, "2024-06-01", 2));
  // The plan line as SQLite words it. COVERING means the index alone answers the search, without
  // reading the table.
  const std::string seek = "SEARCH t USING COVERING INDEX tasks_live_widget (widget_id=? AND deleted=?)";
  for (std::string_view prefix : {"INSERT INTO tasks", "UPDATE tasks SET day"}) {
    SCOPED_TRACE(prefix);
    const auto plan = db_.store->with([&](store::Connection& c) {
      sqlite3_stmt* stmt = store_statement(c, prefix);
      return stmt ? query_plan(c, stmt) : std::vector<std::string>{};
    });
    ASSERT_FALSE(plan.empty());
    int seeks = 0;
    for (const std::string& line : plan) {
      EXPECT_NE(line.substr(0, 4), "SCAN") << line;
      // t is the alias inside the subqueries for the next position, so this picks out their lines
      // and passes over those for the row being written.
      if (line.find(" t ") != std::string::npos) {
        EXPECT_EQ(line, seek);
        ++seeks;
      }
    }
    // One search for the live rows and one for the deleted ones.
    EXPECT_EQ(seeks, 2);
  }
}

TEST_F(TaskStoreTest, AnInsertRunsAsManyStepsInAWidgetOfTenTasksAsInOneOfTenThousand) {
  // Widget w holds 10 rows and v 10,000, every third one deleted, the largest
  // position in either widget on a deleted row.
  for (const auto& [widget, count] : {std::pair{"w", 10}, std::pair{"v", 10'000}}) {
    // The recursive query counts i from 1 to the given number and uses it as the position. Rows
    // with i % 3 = 1 are deleted, and both 10 and 10,000 leave a remainder of 1, so the last row
    // is a deleted one.
    db_.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
             ") INSERT INTO tasks (id, widget_id, title, day, position, created_at, updated_at, deleted) "
             "SELECT '" + widget + "' || i, '" + widget + "', 't', '2024-05-01', i, 1, 1, i % 3 = 1 FROM n");
  }
  EXPECT_EQ(add("first"), 11);  // prepares the statement
  // The virtual machine steps of one insert into the widget.
  auto steps_of_insert = [&](const std::string& id, const std::string& widget, int64_t position) {
    db_.store->with([](store::Connection& c) {
      // The final 1 sets the step counter back to zero, so the reading after the insert covers
      // that insert alone.
      sqlite3_stmt_status(store_statement(c, "INSERT INTO tasks"), SQLITE_STMTSTATUS_VM_STEP, 1);
    });
    EXPECT_EQ(add(id, widget), position);
    return db_.store->with([](store::Connection& c) {
      return sqlite3_stmt_status(store_statement(c, "INSERT INTO tasks"), SQLITE_STMTSTATUS_VM_STEP, 0);
    });
  };
  const int small = steps_of_insert("x", "w", 12);
  const int large = steps_of_insert("y", "v", 10'001);
  EXPECT_GT(small, 0);
  // Equal counts show that the work does not grow with the number of rows; a scan for the largest
  // position would take more steps in the larger widget.
  EXPECT_EQ(small, large);
}

TEST_F(TaskStoreTest, AMoveGoesPastADeletedRowThatHoldsTheLargestPosition) {
  add("a");
  add("b");
  add("c");
  ASSERT_TRUE(*store_.delete_task("c", 2));
  ASSERT_EQ(*store_.move_to_day(std::vector<std::string>{"a"}, "2024-06-01", 3), 1);
  // The live rows reach only 1, which alone would give a position 2. The deleted c still holds 2,
  // so a goes to 3 and would not share a place with c if c were restored.
  EXPECT_EQ(store_.get("a")->value().position, 3);
}

}  // namespace
}  // namespace tobri::core::tasks
