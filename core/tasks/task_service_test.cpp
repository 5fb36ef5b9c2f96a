// The tasks service on a real database: the title, day, estimate and hour
// rules with their exact messages, the order of the checks, the current task
// and the reorder.
#include "core/tasks/task_service.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/board/sqlite_widget_store.h"
#include "core/board/testing/board_db.h"
#include "core/settings/sqlite_settings_store.h"
#include "core/tasks/sqlite_task_store.h"

namespace tobri::core::tasks {
namespace {

using board::testing::BoardDb;

// Runs TaskService through its public calls on stores that share one database, then checks the
// answers and, by raw SQL, the rows left behind. The fixture seeds the widgets and a service;
// GoogleTest builds a new fixture for each test, so in a test's database positions start at 0 and
// no task is current. Tests that check timestamps set the database's clock before the call that
// stamps. The reorder table opens a new database per case, because positions changed by one case
// would carry over into the next.
constexpr const char* kDay = "2024-05-01";

class TaskServiceTest : public ::testing::Test {
 protected:
  // The widgets cover the outcomes of the widget check: w passes, n is refused for its kind, and
  // gone for its deleted flag, which is set by SQL after the insert.
  void SetUp() override {
    db_.widget("w", "tasks", 0, 0, 0, 6, 6);
    db_.widget("n", "notes", 0, 6, 0, 6, 3);
    db_.widget("gone", "tasks", 1, 0, 0, 6, 6);
    db_.exec("UPDATE widgets SET deleted = 1 WHERE id = 'gone'");
  }
  // EXPECT and not ASSERT, because GoogleTest's fatal assertions can only be used in functions
  // returning void. After a failure the caller gets a default Task and runs on, so later errors in
  // the same test may only be echoes of this one.
  Task create(const std::string& title, const std::string& widget = "w", const std::string& day = kDay) {
    auto t = service_.create_task(widget, title, day);
    EXPECT_TRUE(t) << t.error().debug();
    return t ? *t : Task{};
  }
  // The dump ends a row with a line feed, so a cleared setting, whose row stays with an empty
  // value, reads as "\n".
  std::string current_setting() { return db_.dump("SELECT value FROM settings WHERE key = 'tasks.current'"); }
  std::vector<std::string> ids(const std::vector<Task>& tasks) {
    std::vector<std::string> out;
    for (const Task& t : tasks) out.push_back(t.id);
    return out;
  }

  // Declared before settings_ and service_, whose initialisers use its store and clock; members
  // are built in declaration order and destroyed in reverse.
  BoardDb db_;
  std::shared_ptr<settings::SqliteSettingsStore> settings_ =
      std::make_shared<settings::SqliteSettingsStore>(db_.store);
  TaskService service_{std::make_shared<SqliteTaskStore>(db_.store),
                       std::make_shared<board::SqliteWidgetStore>(db_.store), settings_, db_.clock_ptr()};
};

TEST_F(TaskServiceTest, TitlesAreCleanedAndBounded) {
  struct Case {
    std::string title;
    std::string stored;  // or the refusal
    bool ok;
  };
  // A tab, CR or LF becomes one space and the ends are trimmed: in "a  \r b" two spaces, the CR
  // and one more space leave four. The bytes E2 80 AE are U+202E, the right-to-left override,
  // which is dropped with no space in its place.
  const Case cases[] = {
      {"  Buy milk\t\n", "Buy milk", true},
      {"a\tb\nc", "a b c", true},
      {"a  \r b", "a    b", true},  // inner runs stay
      {"x\xE2\x80\xAEy", "xy", true},
      {" \t\r\n ", "task title cannot be empty", false},
      {"", "task title cannot be empty", false},
      {std::string(500, 'a'), std::string(500, 'a'), true},
      {std::string(501, 'a'), "task title cannot exceed 500 characters", false},
  };
  for (const Case& c : cases) {
    auto created = service_.create_task("w", c.title, kDay);
    if (c.ok) {
      ASSERT_TRUE(created) << created.error().debug();
      EXPECT_EQ(created->title, c.stored);
    } else {
      ASSERT_FALSE(created);
      EXPECT_EQ(created.error().display(), c.stored);
      EXPECT_EQ(created.error().kind(), CoreError::Kind::InvalidInput);
    }
  }
  // Characters, not bytes: 500 two-byte and 500 four-byte characters pass.
  std::string wide;
  for (int i = 0; i < 500; ++i) wide += "é";
  EXPECT_TRUE(service_.create_task("w", wide, kDay));
  std::string widest;
  for (int i = 0; i < 500; ++i) widest += "😀";
  EXPECT_TRUE(service_.create_task("w", widest, kDay));
  // The 500 characters accepted above already take 2000 bytes; this is the 501st character, so the
  // refusal comes from the count and not from the byte length.
  EXPECT_EQ(service_.create_task("w", widest + "😀", kDay).error().display(),
            "task title cannot exceed 500 characters");

  // A rename follows the same title rule as a create: a lone tab cleans to nothing and is refused,
  // while the inner line feed turns into a space.
  const Task t = create("old");
  EXPECT_EQ(service_.rename_task(t.id, "\t").error().display(), "task title cannot be empty");
  auto renamed = service_.rename_task(t.id, " new\nname ");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->title, "new name");
}

TEST_F(TaskServiceTest, CreateChecksTitleThenDayThenWidget) {
  struct Case {
    const char* widget;
    std::string title;
    std::string day;
    std::string refusal;
  };
  const Case cases[] = {
      {"missing", "", "bad", "task title cannot be empty"},
      {"missing", "ok", "2024-2-1", "day must be a date as YYYY-MM-DD, got \"2024-2-1\""},
      {"missing", "ok", "2024-01-01 ", "day must be a date as YYYY-MM-DD, got \"2024-01-01 \""},
      {"missing", "ok", std::string("2024\0", 5), "day must be a date as YYYY-MM-DD, got \"2024\\u{0}\""},
      {"missing", "ok", kDay, "widget missing not found"},
      {"n", "ok", kDay, "widget n not found"},        // a notes widget
      {"gone", "ok", kDay, "widget gone not found"},  // a deleted widget
  };
  for (const Case& c : cases) {
    auto created = service_.create_task(c.widget, c.title, c.day);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().display(), c.refusal);
  }
  // None of the refusals above left a row behind.
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM tasks"), 0);
  // Listing and reordering use the widget check too, and an empty id list does not skip it.
  EXPECT_EQ(service_.list_widget_tasks("n").error().display(), "widget n not found");
  EXPECT_EQ(service_.reorder_tasks("gone", {}).error().display(), "widget gone not found");
}

TEST_F(TaskServiceTest, ANewTaskIsStampedAndComesLastInItsWidget) {
  db_.clock().set(42);
  const Task a = create("a");
  const Task b = create("b");
  EXPECT_EQ(a.id.size(), 26u);
  EXPECT_EQ(a.widget_id, "w");
  EXPECT_EQ(a.day, kDay);
  EXPECT_EQ(a.created_at, 42);
  EXPECT_EQ(a.updated_at, 42);
  EXPECT_FALSE(a.done);
  EXPECT_EQ(a.done_at, std::nullopt);
  EXPECT_EQ(a.estimate, std::nullopt);
  EXPECT_EQ(a.position, 0);
  EXPECT_EQ(b.position, 1);
  // Deleted rows still count for the next position: b held 1 when it was removed, so c gets 2 and
  // the gap stays.
  ASSERT_TRUE(service_.remove_task(b.id));
  const Task c = create("c");
  EXPECT_EQ(c.position, 2);
  // Compares whole tasks, so it also shows that removing b left a untouched.
  EXPECT_EQ(*service_.list_widget_tasks("w"), (std::vector<Task>{a, c}));
}

TEST_F(TaskServiceTest, EstimatesRunFromOneToTwenty) {
  const Task t = create("t");
  struct Case {
    std::optional<int64_t> estimate;
    bool ok;
  };
  // The cases run in turn on one task, so the empty estimate clears the 20 set just before it. 0
  // and 21 are the nearest values outside the range.
  for (const Case& c : {Case{1, true}, Case{20, true}, Case{std::nullopt, true}, Case{0, false},
                        Case{21, false}, Case{-3, false}, Case{INT64_MIN, false}}) {
    auto set = service_.set_task_estimate(t.id, c.estimate);
    if (c.ok) {
      ASSERT_TRUE(set);
      EXPECT_EQ(set->estimate, c.estimate);
    } else {
      ASSERT_FALSE(set);
      EXPECT_EQ(set.error().display(), "an estimate is 1–20 pomodoros");
    }
  }
  // The estimate is valid here, so the refusal can only be about the id.
  EXPECT_EQ(service_.set_task_estimate("nope", 2).error().display(), "task nope not found");
}

TEST_F(TaskServiceTest, TheDayStartHourIsReadLeniently) {
  struct Case {
    std::optional<std::string> stored;
    uint8_t hour;
  };
  // The case with no value must stay first: it writes nothing, so the hour is read while the
  // setting has no row, and later cases overwrite that row. 7 and 12 fit in 8 bits but lie above
  // 6, and 300 does not fit at all; these read as 0. The thirteen-character "0000000000004" reads
  // as 4, so the value counts and not the length.
  const Case cases[] = {
      {std::nullopt, 0}, {"3", 3}, {"+3", 3}, {"03", 3}, {"06", 6}, {"6", 6},   {"7", 0},
      {"12", 0},        {"-1", 0}, {"300", 0}, {"abc", 0}, {" 3", 0}, {"3 ", 0}, {"+", 0},
      {"", 0},          {"++3", 0}, {"0000000000004", 4},
  };
  for (const Case& c : cases) {
    if (c.stored) {
      ASSERT_TRUE(settings_->put("tasks.day_start_hour", *c.stored, 1));
    }
    EXPECT_EQ(*service_.get_day_start_hour(), c.hour) << (c.stored ? *c.stored : "(none)");
  }
  // Writing is strict where reading is lenient: a stored "7" reads as 0, but setting 7 is an
  // error.
  EXPECT_EQ(service_.set_day_start_hour(7).error().display(), "day start hour must be 0–6");
  EXPECT_EQ(*service_.set_day_start_hour(6), 6);
  EXPECT_EQ(db_.dump("SELECT value FROM settings WHERE key = 'tasks.day_start_hour'"), "6\n");
}

TEST_F(TaskServiceTest, FinishingOrDeletingTheCurrentTaskClearsIt) {
  const Task a = create("a");
  const Task b = create("b");

  EXPECT_EQ(*service_.get_current_task(), std::nullopt);
  ASSERT_EQ(service_.make_current_task(a.id)->value().id, a.id);
  EXPECT_EQ(service_.get_current_task()->value().id, a.id);

  // Another task finished: a stays current.
  ASSERT_TRUE(service_.mark_task_done(b.id, true));
  EXPECT_EQ(service_.get_current_task()->value().id, a.id);

  // A time of its own, so that done_at below can only come from this call.
  db_.clock().set(77);
  auto done = service_.mark_task_done(a.id, true);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->done_at, 77);
  // Finishing the task emptied the setting itself. That is why undoing it below does not make it
  // current again.
  EXPECT_EQ(current_setting(), "\n");
  auto undone = service_.mark_task_done(a.id, false);
  EXPECT_EQ(undone->done_at, std::nullopt);
  EXPECT_EQ(*service_.get_current_task(), std::nullopt);  // not current again

  // b was finished earlier. The refusal comes before the write, so the setting stays as it was.
  EXPECT_EQ(service_.make_current_task(b.id).error().display(), "that task is already done");
  EXPECT_EQ(current_setting(), "\n");
  EXPECT_EQ(service_.make_current_task(std::string("")).error().display(), "task  not found");

  ASSERT_TRUE(service_.make_current_task(a.id));
  ASSERT_TRUE(service_.remove_task(a.id));
  EXPECT_EQ(current_setting(), "\n");
  // The restored task is live and not done, so it could be current; it is not, because the removal
  // already cleared the setting.
  ASSERT_TRUE(service_.restore_task(a.id));
  EXPECT_EQ(*service_.get_current_task(), std::nullopt);
  EXPECT_EQ(service_.remove_task("nope").error().display(), "task nope not found");

  ASSERT_TRUE(service_.make_current_task(a.id));
  ASSERT_EQ(*service_.make_current_task(std::nullopt), std::nullopt);
  EXPECT_EQ(current_setting(), "\n");
}

TEST_F(TaskServiceTest, AStaleCurrentTaskReadsAsNoneAndStaysStored) {
  const Task a = create("a");
  ASSERT_TRUE(service_.make_current_task(a.id));
  // Raw SQL goes round remove_task, which would have cleared the setting, and so leaves the
  // setting naming a deleted task.
  db_.exec("UPDATE tasks SET deleted = 1");  // gone with its widget, say
  EXPECT_EQ(*service_.get_current_task(), std::nullopt);
  // get_current_task filters on reading and writes nothing, so the id is still stored after the
  // call.
  EXPECT_EQ(current_setting(), a.id + "\n");
}

TEST_F(TaskServiceTest, RestoringBringsBackOnlyDeletedTasksOfLiveWidgets) {
  const Task a = create("a");
  // The task exists but is live. Restoring matches deleted tasks only, so a live one is answered
  // as not found.
  EXPECT_EQ(service_.restore_task(a.id).error().display(), "task " + a.id + " not found");
  ASSERT_TRUE(service_.mark_task_done(a.id, true));
  ASSERT_TRUE(service_.remove_task(a.id));
  // The task was finished before its removal, and the done flag, position and day all come back as
  // they were.
  auto restored = service_.restore_task(a.id);
  ASSERT_TRUE(restored);
  EXPECT_TRUE(restored->done);
  EXPECT_EQ(restored->position, a.position);
  EXPECT_EQ(restored->day, a.day);
}

TEST_F(TaskServiceTest, MovingTasksToADay) {
  const Task a = create("a", "w", "2024-05-01");
  const Task b = create("b", "w", "2024-05-02");
  const Task c = create("c", "w", "2024-05-03");
  ASSERT_TRUE(service_.remove_task(c.id));

  // One id over the limit, paired with a bad day: the day must be reported, which fixes the order
  // of the two checks.
  std::vector<std::string> too_many(1001, a.id);
  EXPECT_EQ(service_.move_tasks_to_day(too_many, "nope").error().display(),
            "day must be a date as YYYY-MM-DD, got \"nope\"");
  // An empty list has nothing to move, yet the day is still checked.
  EXPECT_EQ(service_.move_tasks_to_day(std::vector<std::string>{}, "nope").error().display(),
            "day must be a date as YYYY-MM-DD, got \"nope\"");
  EXPECT_EQ(service_.move_tasks_to_day(too_many, kDay).error().display(), "at most 1000 tasks per call");
  // Exactly 1000 ids are allowed. They all name a, so this call moves a 1000 times and uses up
  // 1000 positions.
  too_many.pop_back();
  EXPECT_TRUE(service_.move_tasks_to_day(too_many, kDay));

  // A repeated id moves twice and is answered twice; deleted ones are left out.
  const std::vector<std::string> ids{b.id, c.id, a.id, b.id};
  auto moved = service_.move_tasks_to_day(ids, "2024-06-01");
  ASSERT_TRUE(moved);
  // The local ids hides the fixture's helper of the same name, hence this->.
  EXPECT_EQ(this->ids(*moved), (std::vector<std::string>{b.id, a.id, b.id}));
  EXPECT_EQ((*moved)[0].day, "2024-06-01");
  // a, b and c were created at 0, 1 and 2. The 1000 moves of a took 3 to 1002, then b took 1003,
  // the deleted c took none, a took 1004 and b moved again to 1005.
  EXPECT_EQ(db_.dump("SELECT title, position FROM tasks WHERE deleted = 0 ORDER BY position"),
            "a|1004\nb|1005\n");
  EXPECT_EQ(*service_.move_tasks_to_day(std::vector<std::string>{}, kDay), std::vector<Task>{});
}

TEST_F(TaskServiceTest, ReorderingPermutesTheListedPositionsOnly) {
  struct Case {
    const char* name;
    std::vector<std::string> order;        // by title
    std::string positions;                  // "title|position" by title afterwards
  };
  // In the first case C and A hold 2 and 0; sorted, these are 0 and 2, so C gets 0, A gets 2 and
  // the unnamed B keeps 1. X lives in widget v and is skipped, so B and A share out 0 and 1
  // between them.
  const Case cases[] = {
      {"C, A of A 0, B 1, C 2", {"C", "A"}, "A|2\nB|1\nC|0\n"},
      {"C, A, B", {"C", "A", "B"}, "A|1\nB|2\nC|0\n"},
      {"empty", {}, "A|0\nB|1\nC|2\n"},
      {"another widget's task", {"X", "B", "A"}, "A|1\nB|0\nC|2\n"},
      // A repeated id counts at its first place only: two tasks never share a position.
      {"a repeated id", {"C", "A", "C"}, "A|2\nB|1\nC|0\n"},
      {"a repeated id at the end", {"B", "A", "B", "A"}, "A|1\nB|0\nC|2\n"},
  };
  for (const Case& c : cases) {
    BoardDb db;
    db.widget("w", "tasks", 0, 0, 0, 6, 6);
    db.widget("v", "tasks", 0, 6, 0, 6, 6);
    TaskService service(std::make_shared<SqliteTaskStore>(db.store),
                        std::make_shared<board::SqliteWidgetStore>(db.store),
                        std::make_shared<settings::SqliteSettingsStore>(db.store), db.clock_ptr());
    std::map<std::string, std::string> id_of;
    // One day for all, so the list order depends on the positions alone.
    for (const char* title : {"A", "B", "C"}) id_of[title] = service.create_task("w", title, kDay)->id;
    id_of["X"] = service.create_task("v", "X", kDay)->id;
    std::vector<std::string> order;
    for (const std::string& title : c.order) order.push_back(id_of[title]);

    auto listed = service.reorder_tasks("w", order);

    ASSERT_TRUE(listed) << c.name;
    EXPECT_EQ(db.dump("SELECT title, position FROM tasks WHERE widget_id = 'w' ORDER BY title"), c.positions)
        << c.name;
    // The answer is the full list even when the order named some tasks or none.
    EXPECT_EQ(*listed, *service.list_widget_tasks("w")) << c.name;
  }
  // None of these ids names a task; the count alone causes the refusal.
  EXPECT_EQ(service_.reorder_tasks("w", std::vector<std::string>(1001, "x")).error().display(),
            "at most 1000 tasks per call");
}

}  // namespace
}  // namespace tobri::core::tasks
