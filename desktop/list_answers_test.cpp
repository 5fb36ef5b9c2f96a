// The answers of the commands that answer lists, byte for byte as the page
// receives them, for rows with awkward content written straight into the
// database: quotes, backslashes, control characters, bytes that are not
// UTF-8, non-ASCII text and emoji, absent values, the largest and negative
// integers, and empty lists.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "core/json/dump.h"
#include "core/store/connection.h"
#include "desktop/testing/board_app.h"
#include "framework/ipc.h"

namespace tobri::desktop {
namespace {

// Every kind of awkward text in one string, and what the answer holds for it.
constexpr char kAwkwardBytes[] = "q\"b\\s/ \x01\x1f\x7f\t\r\n nul\0end \xC3\xA9\xE6\xBC\xA2 \xF0\x9F\x98\x80 bad\xFF\xC3.";
// The length is given because the text has a NUL in its middle; built from the pointer alone, the
// string would end after "nul". The 1 taken off is the literal's own terminator.
const std::string kAwkward(kAwkwardBytes, sizeof kAwkwardBytes - 1);
// Control characters below 0x20 are escaped, while 0x7f, the slash and valid UTF-8 pass through as
// they are. The two bad bytes at the end, 0xFF and a 0xC3 with no continuation byte after it, each
// become the replacement character, EF BF BD.
const std::string kAwkwardJson =
    R"("q\"b\\s/ \u0001\u001f)" "\x7f" R"(\t\r\n nul\u0000end )" "\xC3\xA9\xE6\xBC\xA2 \xF0\x9F\x98\x80 bad\xEF\xBF\xBD\xEF\xBF\xBD.\"";

class ListAnswers : public testing::BoardApp {
 protected:
  // Binds the parameters in order to ?1, ?2 and so on, and writes through the store directly, so
  // rows can hold values that no command was asked to accept. A failed assertion returns from this
  // helper only; the calling test goes on.
  void run(const std::string& query, const auto&... params) {
    auto done = core_->store->with([&](core::store::Connection& c) { return core::store::exec(c, query, params...); });
    ASSERT_TRUE(done) << query;
  }
  // The answer's value as the page receives it: the text the command wrote,
  // after the envelope's head.
  std::string answer(const std::string& command, Json args = Json::object()) {
    const auto answered = call(command, std::move(args));
    EXPECT_TRUE(answered.ok) << command << ": " << answered.value.dump();
    // An answer without its own text, or without the envelope's head, counts as a failure even if
    // its value is right. The dumped value is still returned, so the caller's comparison can show
    // what came back.
    if (!answered.text || !answered.text->starts_with(fw::kResolvedHead)) {
      ADD_FAILURE() << command << " did not answer its own text";
      return json::dump(answered.value);
    }
    return answered.text->substr(fw::kResolvedHead.size());
  }
};

TEST_F(ListAnswers, TasksListAndTheTaskListAnswersKeepTheirBytes) {
  const std::string widget = widget_of("tasks");
  ASSERT_FALSE(widget.empty());
  const int64_t kMax = INT64_MAX;
  // Puts the extremes into the integer columns: the smallest value in done_at, the largest in
  // created_at and negative numbers in the others. They must come out digit for digit, which a
  // detour through a double would not manage.
  run("INSERT INTO tasks (id, widget_id, title, day, done, done_at, position, estimate, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      std::string("t1"), widget, kAwkward, std::string("2024-05-01"), int64_t{1}, int64_t{INT64_MIN}, int64_t{-7},
      int64_t{-1}, kMax, int64_t{-1'700'000'000'000});
  // Leaves out done_at and estimate, which must appear in the answer as null and not be dropped.
  run("INSERT INTO tasks (id, widget_id, title, day, done, position, created_at, updated_at) "
      "VALUES ('t2', ?1, 'plain', '2024-05-02', 0, 3, 0, 0)",
      widget);
  const std::string listed =
      R"([{"id":"t1","widgetId":")" + widget + R"(","title":)" + kAwkwardJson +
      R"(,"day":"2024-05-01","done":true,"doneAt":-9223372036854775808,"position":-7,"estimate":-1,)"
      R"("createdAt":9223372036854775807,"updatedAt":-1700000000000},)"
      R"({"id":"t2","widgetId":")" + widget +
      R"(","title":"plain","day":"2024-05-02","done":false,"doneAt":null,"position":3,"estimate":null,)"
      R"("createdAt":0,"updatedAt":0}])";
  EXPECT_EQ(answer("tasks_list", {{"widgetId", widget}}), listed);
  // Only the first 60 bytes are compared. They end inside the first row's title, so they show that
  // t1 still leads and that the row starts in the same form, while position and updatedAt lie
  // further on and may change with the reorder.
  EXPECT_EQ(answer("tasks_reorder", {{"widgetId", widget}, {"ids", {"t1", "t2"}}}).substr(0, 60),
            listed.substr(0, 60));

  // A tasks widget without tasks.
  const Json added = ok("widgets_add", {{"kind", "tasks"}});
  // No rows must give an empty array, not null. The same holds below for a command that is handed
  // no ids.
  EXPECT_EQ(answer("tasks_list", {{"widgetId", added["id"]}}), "[]");
  EXPECT_EQ(answer("tasks_move_to_day", {{"ids", Json::array()}, {"day", "2024-05-03"}}), "[]");
}

TEST_F(ListAnswers, NotesListPagesKeepsItsBytes) {
  const std::string widget = widget_of("notes");
  ASSERT_FALSE(widget.empty());
  run("INSERT INTO notes (id, widget_id, body, created_at, updated_at, archived_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      std::string("n1"), widget, kAwkward, int64_t{INT64_MIN}, int64_t{INT64_MAX}, int64_t{-2});
  run("INSERT INTO notes (id, widget_id, body, created_at, updated_at, archived_at) VALUES "
      "('n2', ?1, '', 0, 0, 5)",
      widget);
  // The empty query lets both pages through. n2 was inserted last but is expected first: its
  // createdAt of 0 and archivedAt of 5 are above those of n1, whereas updatedAt would give the
  // opposite order.
  EXPECT_EQ(answer("notes_list_pages", {{"widgetId", widget}, {"query", ""}}),
            R"([{"id":"n2","widgetId":")" + widget +
                R"(","body":"","createdAt":0,"updatedAt":0,"archivedAt":5},)"
                R"({"id":"n1","widgetId":")" + widget + R"(","body":)" + kAwkwardJson +
                R"(,"createdAt":-9223372036854775808,"updatedAt":9223372036854775807,"archivedAt":-2}])");
  EXPECT_EQ(answer("notes_list_pages", {{"widgetId", widget}, {"query", "nothing like it"}}), "[]");
}

TEST_F(ListAnswers, WidgetsListKeepsItsBytes) {
  const std::string tasks = widget_of("tasks");
  // Has no WHERE clause, so every widget gets the same two times and the expected text below can
  // hold them as constants.
  run("UPDATE widgets SET created_at = ?1, updated_at = ?2", int64_t{INT64_MIN}, int64_t{-3});
  // Pins just one widget, so the list holds both forms, with and without a pin. The frame mixes
  // the smallest integer, a negative number, zero and the largest integer.
  run("INSERT INTO widget_pins (widget_id, layer, x, y, w, h, holds_slot, updated_at) "
      "VALUES (?1, 'top', ?2, -5, 0, 9223372036854775807, 0, 0)",
      tasks, int64_t{INT64_MIN});
  const Json listed = ok("widgets_list");
  ASSERT_TRUE(listed.is_array());
  ASSERT_FALSE(listed.empty());
  // Rebuilt from each widget's own fields, in the wire form's order.
  std::string expected = "[";
  // Ids, kinds and places come from the first answer, so this test proves the order of members and
  // the form of the text, not those values. The times and the pin are written out and checked in
  // full.
  for (const Json& w : listed) {
    if (expected.size() > 1) expected += ',';
    expected += R"({"id":)" + json::dump(w["id"]) + R"(,"kind":)" + json::dump(w["kind"]);
    // A widget without a plugin has no pluginId member at all, in contrast to the absent values of
    // a task, which are written as null.
    if (w.contains("pluginId")) expected += R"(,"pluginId":)" + json::dump(w["pluginId"]);
    for (const char* key : {"page", "col", "row", "w", "h"}) expected += fmt::format(R"(,"{}":{})", key, w[key].dump());
    expected += R"(,"createdAt":-9223372036854775808,"updatedAt":-3)";
    // The pin comes last, after the times, and only the pinned widget has one.
    if (w["id"] == tasks) {
      expected += R"(,"pin":{"layer":"top","frame":{"x":-9223372036854775808,"y":-5,"w":0,"h":9223372036854775807},)"
                  R"("holdsSlot":false})";
    }
    expected += '}';
  }
  expected += ']';
  EXPECT_EQ(answer("widgets_list"), expected);
}

}  // namespace
}  // namespace tobri::desktop
