// The task commands on a built application: cleaning and refusals as the
// page receives them, the argument readers of each command, the current
// task, and the wire form byte for byte.
#include "core/json/write.h"
#include "desktop/tasks/tasks.h"

#include <gtest/gtest.h>

#include "desktop/testing/board_app.h"

namespace tobri::desktop {
namespace {

// Runs each test on a fresh application and looks up the seeded tasks widget, which the tests use
// as the owner of their tasks.
class TaskCommands : public testing::BoardApp {
 protected:
  // The base goes first, since widget_of queries the database it opens.
  void SetUp() override {
    BoardApp::SetUp();
    widget_ = widget_of("tasks");
  }
  // Expects success and returns the whole task as the page would get it, so callers pick out the
  // id or the position.
  Json create(const std::string& title, const std::string& day = "2024-05-01") {
    return ok("tasks_create", {{"widgetId", widget_}, {"title", title}, {"day", day}});
  }
  std::string widget_;
};

// The spaces, tab and line break around the title are trimmed. The id is generated, so the
// expected object borrows it from the answer, and both times equal kStart because the test clock
// stands still until it is set.
TEST_F(TaskCommands, CreateCleansTheTitleAndAnswersTheTask) {
  const Json task = create("  Buy milk\t\n");
  EXPECT_EQ(task, (Json{{"id", task["id"]}, {"widgetId", widget_}, {"title", "Buy milk"}, {"day", "2024-05-01"},
                        {"done", false}, {"doneAt", nullptr}, {"position", 0}, {"estimate", nullptr},
                        {"createdAt", kStart}, {"updatedAt", kStart}}));
  // A new task goes to the end: the first took position 0, so this one gets 1.
  EXPECT_EQ(create("second")["position"], 1);
}

TEST_F(TaskCommands, RefusalsReachThePageWithTheirKindAndText) {
  const std::string id = create("t")["id"];
  // The task must be done before the cases run, because making a done task current is what gives
  // invalidState.
  ASSERT_TRUE(ok("tasks_set_done", {{"id", id}, {"done", true}})["done"]);
  struct Case {
    const char* command;
    Json args;
    Json expected;
  };
  // Most values sit just past a limit: 501 characters against 500, an estimate of 21 against 20,
  // hour 7 against 6, 1001 ids against 1000. 2023 is no leap year, so February 29 is no date. The
  // notes widget exists, yet creating a task on it answers notFound, as does restoring a task that
  // was not deleted. The empty id is looked up like any other, which leaves two spaces in its
  // message.
  const Case cases[] = {
      {"tasks_create", {{"widgetId", widget_}, {"title", std::string(501, 'x')}, {"day", "2024-05-01"}},
       error("invalidInput", "task title cannot exceed 500 characters")},
      {"tasks_create", {{"widgetId", widget_}, {"title", " \n "}, {"day", "2024-05-01"}},
       error("invalidInput", "task title cannot be empty")},
      {"tasks_create", {{"widgetId", widget_}, {"title", "t"}, {"day", "2023-02-29"}},
       error("invalidInput", "day must be a date as YYYY-MM-DD, got \"2023-02-29\"")},
      {"tasks_create", {{"widgetId", widget_of("notes")}, {"title", "t"}, {"day", "2024-05-01"}},
       error("notFound", "widget " + widget_of("notes") + " not found")},
      {"tasks_set_estimate", {{"id", id}, {"estimate", 21}}, error("invalidInput", "an estimate is 1–20 pomodoros")},
      {"tasks_set_day_start", {{"hour", 7}}, error("invalidInput", "day start hour must be 0–6")},
      {"tasks_set_current", {{"id", id}}, error("invalidState", "that task is already done")},
      {"tasks_set_current", {{"id", ""}}, error("notFound", "task  not found")},
      {"tasks_rename", {{"id", "nope"}, {"title", "x"}}, error("notFound", "task nope not found")},
      {"tasks_restore", {{"id", id}}, error("notFound", "task " + id + " not found")},
      {"tasks_move_to_day", {{"ids", Json::array()}, {"day", "2024-1-01"}},
       error("invalidInput", "day must be a date as YYYY-MM-DD, got \"2024-1-01\"")},
      {"tasks_reorder", {{"widgetId", widget_}, {"ids", std::vector<std::string>(1001, "x")}},
       error("invalidInput", "at most 1000 tasks per call")},
  };
  for (const Case& c : cases) EXPECT_EQ(refused(c.command, c.args), c.expected) << c.command << " " << c.args.dump();
}

// These values fail while the arguments are read, before the service is called, so the answer is a
// plain string that names the argument and the command.
TEST_F(TaskCommands, ArgumentsOfTheWrongTypeAreRefusedByTheReader) {
  const std::string id = create("t")["id"];
  struct Case {
    const char* command;
    Json args;
    const char* rejection;
  };
  // 256 is the first value too large for a byte and -1 the first below it. The text "true" is not
  // converted to a boolean, and one number among the ids refuses the whole list.
  const Case cases[] = {
      {"tasks_set_estimate", {{"id", id}, {"estimate", 2.5}},
       "invalid args `estimate` for command `tasks_set_estimate`: invalid type: floating point `2.5`, expected i64"},
      {"tasks_set_day_start", {{"hour", 256}},
       "invalid args `hour` for command `tasks_set_day_start`: invalid value: integer `256`, expected u8"},
      {"tasks_set_day_start", {{"hour", -1}},
       "invalid args `hour` for command `tasks_set_day_start`: invalid value: integer `-1`, expected u8"},
      {"tasks_set_done", {{"id", id}, {"done", "true"}},
       "invalid args `done` for command `tasks_set_done`: invalid type: string \"true\", expected a boolean"},
      {"tasks_move_to_day", {{"ids", {id, 3}}, {"day", "2024-05-01"}},
       "invalid args `ids` for command `tasks_move_to_day`: invalid type: integer `3`, expected a string"},
      {"tasks_list", Json::object(), "invalid args `widgetId` for command `tasks_list`: command tasks_list missing "
                                     "required key widgetId"},
  };
  for (const Case& c : cases) {
    auto answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, Json(c.rejection));
  }
}

// A new database begins its day at hour 0. Hour 6 is the highest allowed, and the last read shows
// that it was stored and not just echoed by the setter.
TEST_F(TaskCommands, EstimatesAndTheDayStartAnswerWhatWasStored) {
  const std::string id = create("t")["id"];
  EXPECT_EQ(ok("tasks_set_estimate", {{"id", id}, {"estimate", 4}})["estimate"], 4);
  EXPECT_EQ(ok("tasks_set_estimate", {{"id", id}})["estimate"], nullptr);  // absent clears
  EXPECT_EQ(ok("tasks_get_day_start"), Json(0));
  EXPECT_EQ(ok("tasks_set_day_start", {{"hour", 6}}), Json(6));
  EXPECT_EQ(ok("tasks_get_day_start"), Json(6));
}

// Marking the current task done also clears it as current, and marking it undone clears doneAt but
// does not make it current again.
TEST_F(TaskCommands, TheCurrentTaskEndsWhenItIsDone) {
  const std::string id = create("t")["id"];
  EXPECT_EQ(ok("tasks_get_current"), Json(nullptr));
  EXPECT_EQ(ok("tasks_set_current", {{"id", id}})["id"], id);
  EXPECT_EQ(ok("tasks_get_current")["id"], id);
  // Moves the clock so that doneAt can be told apart from the creation time.
  clock_->set(kStart + 9);
  EXPECT_EQ(ok("tasks_set_done", {{"id", id}, {"done", true}})["doneAt"], kStart + 9);
  EXPECT_EQ(ok("tasks_get_current"), Json(nullptr));
  EXPECT_EQ(ok("tasks_set_done", {{"id", id}, {"done", false}})["doneAt"], nullptr);
  EXPECT_EQ(ok("tasks_get_current"), Json(nullptr));
  // An explicit null is accepted as "no task" and answers null.
  EXPECT_EQ(ok("tasks_set_current", {{"id", nullptr}}), Json(nullptr));
}

TEST_F(TaskCommands, ListsMovesReordersDeletesAndRestores) {
  const std::string a = create("A")["id"];
  const std::string b = create("B")["id"];
  const std::string c = create("C")["id"];

  // A, B and C hold positions 0, 1 and 2. Naming only C and A shares out their two places, 0 and
  // 2, in the given order, while B keeps 1; the answer still lists all three.
  const Json listed = ok("tasks_reorder", {{"widgetId", widget_}, {"ids", {c, a}}});
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["title"], "C");
  EXPECT_EQ(listed[1]["title"], "B");
  EXPECT_EQ(listed[2]["title"], "A");
  EXPECT_EQ(ok("tasks_list", {{"widgetId", widget_}}), listed);

  // The unknown id is skipped without an error. B gets position 3, one past the highest in the
  // widget, although it is the first task of its new day.
  const Json moved = ok("tasks_move_to_day", {{"ids", {b, "nope"}}, {"day", "2024-05-02"}});
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0]["position"], 3);
  EXPECT_EQ(moved[0]["day"], "2024-05-02");
  EXPECT_EQ(ok("tasks_move_to_day", {{"ids", Json::array()}, {"day", "2024-05-02"}}), Json::array());

  EXPECT_EQ(ok("tasks_delete", {{"id", a}}), Json(nullptr));
  EXPECT_EQ(refused("tasks_delete", {{"id", a}}), error("notFound", "task " + a + " not found"));
  // A comes back at position 2, the place it had after the reordering, and the next line shows a
  // tab inside a title turning into a space.
  EXPECT_EQ(ok("tasks_restore", {{"id", a}})["position"], 2);
  EXPECT_EQ(ok("tasks_rename", {{"id", a}, {"title", "A\tagain"}})["title"], "A again");
}

// Compares the written text itself, so a changed key order fails here even if the values are
// equal. The task is filled in by hand, with quotes in its title to cover the escaping.
TEST_F(TaskCommands, TheWireFormKeepsItsKeyOrderAndWritesAbsentValuesAsNull) {
  core::tasks::Task t;
  t.id = "01J";
  t.widget_id = "";
  t.title = "say \"hi\"";
  t.day = "2024-05-01";
  t.done = true;
  t.done_at = 1700000000123;
  t.position = 7;
  t.created_at = 1;
  t.updated_at = 2;
  EXPECT_EQ(json::write(task_json(t)),
            R"({"id":"01J","widgetId":"","title":"say \"hi\"","day":"2024-05-01","done":true,)"
            R"("doneAt":1700000000123,"position":7,"estimate":null,"createdAt":1,"updatedAt":2})");
  // Swaps which optional is empty: the first text had no estimate, this one has no doneAt, so each
  // is seen both as null and as a number.
  t.done = false;
  t.done_at.reset();
  t.estimate = 3;
  const core::tasks::Task one[] = {t};
  EXPECT_EQ(json::write(tasks_json(one)),
            R"([{"id":"01J","widgetId":"","title":"say \"hi\"","day":"2024-05-01","done":false,)"
            R"("doneAt":null,"position":7,"estimate":3,"createdAt":1,"updatedAt":2}])");
  // An empty span must give an empty array, not null.
  EXPECT_EQ(json::write(tasks_json({})), "[]");
}

}  // namespace
}  // namespace tobri::desktop
