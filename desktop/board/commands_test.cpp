// The board widget commands on a built application: the default board, the
// placement of a new widget, layout refusals as the page receives them, the
// argument readers, removal, and the wire form byte for byte.
#include "core/json/write.h"
#include "desktop/board/board.h"

#include <gtest/gtest.h>

#include "desktop/testing/board_app.h"

namespace tobri::desktop {
namespace {

using core::board::BoardWidget;
using core::board::PinLayer;
using core::board::WidgetKind;

// Adds nothing to BoardApp; the name only groups the tests. They go through the commands, and
// reach for core_, clock_ or sql where an answer alone would not show enough.
class WidgetCommands : public testing::BoardApp {};

TEST_F(WidgetCommands, ListGivesTheDefaultBoard) {
  const Json board = ok("widgets_list");
  ASSERT_EQ(board.size(), 3u);
  const std::string t = std::to_string(kStart);
  // The kind and cells a default widget must have. The page and both times are the same for all
  // three, so they stand in the comparison itself.
  struct Expected {
    const char* kind;
    int col, row, w, h;
  };
  // Ordered by page, row, col.
  const Expected expected[] = {{"tasks", 0, 0, 6, 6}, {"timer", 6, 0, 6, 3}, {"notes", 6, 3, 6, 3}};
  for (std::size_t i = 0; i < 3; ++i) {
    const Json& w = board[i];
    // The id differs from run to run, so it is copied from the answer and only its length is
    // checked below. Everything else is compared as a whole object, so an unexpected key such as
    // pluginId or pin fails too.
    EXPECT_EQ(w, (Json{{"id", w["id"]}, {"kind", expected[i].kind}, {"page", 0}, {"col", expected[i].col},
                       {"row", expected[i].row}, {"w", expected[i].w}, {"h", expected[i].h},
                       {"createdAt", kStart}, {"updatedAt", kStart}}));
    EXPECT_EQ(w["id"].get<std::string>().size(), 26u);
  }
}

TEST_F(WidgetCommands, AddPutsAMediaWidgetOnTheNextPage) {
  // Moves the clock off kStart, so that createdAt below can only come from the time of this call
  // and not from the default board.
  clock_->set(kStart + 5);
  const Json added = ok("widgets_add", {{"kind", "media"}});
  EXPECT_EQ(added["kind"], "media");
  // Tasks take 36 cells, the timer and the notes 18 each: 72 in all, which is the whole 12×6 page.
  // The new widget therefore starts at column 0, row 0 of the next page.
  EXPECT_EQ(added["page"], 1);
  EXPECT_EQ(added["col"], 0);
  EXPECT_EQ(added["row"], 0);
  EXPECT_EQ(added["w"], 6);
  EXPECT_EQ(added["h"], 3);
  EXPECT_EQ(added["createdAt"], kStart + 5);
  EXPECT_FALSE(added.contains("pluginId"));
  EXPECT_FALSE(added.contains("pin"));

  // A plug-in id with a built-in kind is dropped; null arguments read as none.
  const Json notes = ok("widgets_add", {{"kind", "notes"}, {"pluginId", "some.plugin"}, {"page", nullptr}});
  EXPECT_FALSE(notes.contains("pluginId"));
  // The three default widgets, the media widget and the second notes widget.
  EXPECT_EQ(ok("widgets_list").size(), 5u);
}

// The two refusals differ in kind: a missing id is bad input, while an id that names no installed
// plug-in is something not found.
TEST_F(WidgetCommands, PluginWidgetsAreRefusedUntilTheirPluginIsInstalled) {
  EXPECT_EQ(refused("widgets_add", {{"kind", "plugin"}}),
            error("invalidInput", "a plugin widget needs its plugin's id"));
  EXPECT_EQ(refused("widgets_add", {{"kind", "plugin"}, {"pluginId", "x.y"}}),
            error("notFound", "plugin x.y not found"));
}

TEST_F(WidgetCommands, LayoutRefusalsReachThePageWithTheirKinds) {
  const std::string notes = widget_of("notes");
  const std::string timer = widget_of("timer");
  struct Case {
    Json args;
    Json expected;
  };
  // In order: 10 + 3 = 13 passes the 12 columns; 2×2 fits the board but is narrower than notes
  // allow; the array form gives the timer a width of 1, under its 2; a 12×6 tasks widget leaves no
  // cell for the other two. The last rect is empty, yet the answer is notFound, so the widget is
  // looked up before its size is judged.
  const Case cases[] = {
      {{{"id", notes}, {"rect", {{"col", 10}, {"row", 0}, {"w", 3}, {"h", 2}}}},
       error("invalidInput", "a widget must stay inside the 12×6 board")},
      {{{"id", notes}, {"rect", {{"col", 6}, {"row", 3}, {"w", 2}, {"h", 2}}}},
       error("invalidInput", "notes widgets need at least 3×2 cells")},
      {{{"id", timer}, {"rect", {1, 0, 1, 4}}}, error("invalidInput", "timer widgets need at least 2×2 cells")},
      {{{"id", widget_of("tasks")}, {"rect", {0, 0, 12, 6}}},
       error("invalidState", "there's no room to make space for that")},
      {{{"id", "nope"}, {"rect", {0, 0, 0, 0}}}, error("notFound", "widget nope not found")},
  };
  // Whole rows are compared before and after, so a refusal that still moved a neighbour or touched
  // a time would show.
  const std::string before = sql("SELECT * FROM widgets ORDER BY id");
  for (const Case& c : cases) EXPECT_EQ(refused("widgets_set_layout", c.args), c.expected) << c.args.dump();
  EXPECT_EQ(sql("SELECT * FROM widgets ORDER BY id"), before);
}

TEST_F(WidgetCommands, ALayoutChangeAnswersTheWholeBoard) {
  // The rect as an array of four; the timer shrinks and the notes stay.
  const Json board = ok("widgets_set_layout", {{"id", widget_of("timer")}, {"rect", {6, 0, 3, 3}}});
  ASSERT_EQ(board.size(), 3u);
  // The timer stays at row 0, column 6, after the tasks at column 0 and before the notes at row 3,
  // so its index is still 1.
  EXPECT_EQ(board[1]["w"], 3);
  EXPECT_EQ(ok("widgets_list"), board);

  const Json moved = ok("widgets_move_to_page", {{"id", widget_of("timer")}, {"page", 1}});
  // Page comes first in the order, so the timer, now alone on page 1, moves from index 1 to the
  // end.
  EXPECT_EQ(moved[2]["kind"], "timer");
  EXPECT_EQ(moved[2]["page"], 1);
  EXPECT_EQ(refused("widgets_move_to_page", {{"id", widget_of("timer")}, {"page", 3}}),
            error("invalidInput", "there's no such page"));
}

TEST_F(WidgetCommands, ArgumentsOfTheWrongTypeAreRefusedBeforeAnyWork) {
  struct Case {
    const char* command;
    Json args;
    const char* rejection;
  };
  // The rect cases follow the two branches of read_rect: an array must have exactly four numbers,
  // and anything else goes to the object reader, which is why a string is told that struct Rect
  // was expected. The page 9223372036854775808 is 2^63, one past the largest int64_t.
  const Case cases[] = {
      {"widgets_add", {{"kind", "clock"}},
       "invalid args `kind` for command `widgets_add`: unknown variant `clock`, expected one of `tasks`, "
       "`notes`, `timer`, `media`, `plugin`"},
      {"widgets_add", {{"kind", "media"}, {"page", 1.5}},
       "invalid args `page` for command `widgets_add`: invalid type: floating point `1.5`, expected i64"},
      {"widgets_add", Json::object(), "invalid args `kind` for command `widgets_add`: command widgets_add missing "
                                      "required key kind"},
      {"widgets_set_layout", {{"id", "x"}, {"rect", {{"col", 0}, {"row", 0}, {"w", 1}}}},
       "invalid args `rect` for command `widgets_set_layout`: missing field `h`"},
      {"widgets_set_layout", {{"id", "x"}, {"rect", {0, 0, 1}}},
       "invalid args `rect` for command `widgets_set_layout`: invalid length 3, expected an array of length 4"},
      {"widgets_set_layout", {{"id", "x"}, {"rect", "0,0,1,1"}},
       "invalid args `rect` for command `widgets_set_layout`: invalid type: string \"0,0,1,1\", expected struct Rect"},
      {"widgets_move_to_page", {{"id", "x"}, {"page", 9223372036854775808u}},
       "invalid args `page` for command `widgets_move_to_page`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
  };
  for (const Case& c : cases) {
    // Uses call and not refused, because an argument rejection is a plain string and not an object
    // with kind and message. The id "x" names no widget, yet the answer is about the argument:
    // reading comes before the lookup.
    auto answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, Json(c.rejection)) << c.args.dump();
  }
  EXPECT_EQ(ok("widgets_list").size(), 3u);
}

TEST_F(WidgetCommands, RemovingTakesTheWidgetsContentAlong) {
  const std::string tasks = widget_of("tasks");
  // Asserted, since without a task in the table the check of its deleted mark below would mean
  // nothing.
  ASSERT_TRUE(core_->tasks.create_task(tasks, "a task", "2024-05-01"));

  EXPECT_EQ(ok("widgets_remove", {{"id", tasks}}), Json(nullptr));
  // The task's row stays in the table with deleted set to 1; it is not erased with its widget.
  EXPECT_EQ(sql("SELECT deleted FROM tasks"), "1\n");
  EXPECT_EQ(ok("widgets_list").size(), 2u);
  EXPECT_EQ(refused("widgets_remove", {{"id", tasks}}), error("notFound", "widget " + tasks + " not found"));
}

// Compares the written text, so the order of the keys counts as well as their values. Changing the
// order of the calls in write_widget breaks this test.
TEST_F(WidgetCommands, TheWireFormKeepsItsKeyOrder) {
  BoardWidget w;
  w.id = "01HZX";
  w.kind = WidgetKind::Plugin;
  w.plugin_id = "acme.clock";
  w.page = 2;
  w.rect = {3, 1, 4, 2};
  w.created_at = -5;
  w.updated_at = 1700000000000;
  // The frame starts at x = -1920, and createdAt above is negative as well: both must be written
  // with their sign. holdsSlot is false and must still appear, unlike pluginId and pin, which are
  // left out when absent.
  w.pin = core::board::WidgetPin{PinLayer::Desktop, {-1920, 40, 320, 200}, false};
  EXPECT_EQ(json::write(widget_json(w)),
            R"({"id":"01HZX","kind":"plugin","pluginId":"acme.clock","page":2,"col":3,"row":1,"w":4,"h":2,)"
            R"("createdAt":-5,"updatedAt":1700000000000,)"
            R"("pin":{"layer":"desktop","frame":{"x":-1920,"y":40,"w":320,"h":200},"holdsSlot":false}})");

  BoardWidget plain;
  plain.id = "a";
  plain.kind = WidgetKind::Timer;
  // The same widget twice gives two equal objects: rows are written as they come, with no merging
  // by id. Zero cells and times are written as 0, not left out.
  const BoardWidget two[] = {plain, plain};
  EXPECT_EQ(json::write(widgets_json(two)),
            R"([{"id":"a","kind":"timer","page":0,"col":0,"row":0,"w":0,"h":0,"createdAt":0,"updatedAt":0},)"
            R"({"id":"a","kind":"timer","page":0,"col":0,"row":0,"w":0,"h":0,"createdAt":0,"updatedAt":0}])");
  // No widgets must give an empty array, not null.
  EXPECT_EQ(json::write(widgets_json({})), "[]");
}

}  // namespace
}  // namespace tobri::desktop
