// The widgets service on a real database: placement of new widgets, moves
// between pages, resizing with the push, pins and removal, with the
// refusals and their exact texts.
#include "core/board/widget_service.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <tuple>
#include <thread>
#include <vector>

#include "core/board/sqlite_widget_store.h"
#include "core/board/testing/board_db.h"

namespace tobri::core::board {
namespace {

using testing::BoardDb;

// Plug-ins by id as a plug-in store would answer; an id of "broken" fails.
class FakePlugins final : public PluginLookup {
 public:
  // std::less<> lets find take the string_view as it is, without building a std::string for each
  // lookup.
  std::map<std::string, PluginWidgetInfo, std::less<>> installed;
  Result<std::optional<PluginWidgetInfo>> lookup(std::string_view id) const override {
    // A failed lookup, as opposed to the successful but empty answer below for an id that is not
    // installed; the service must report the two differently.
    if (id == "broken") return fail(CoreError::storage(DbError{10, 10, "disk I/O error"}));
    auto it = installed.find(id);
    if (it == installed.end()) return std::optional<PluginWidgetInfo>();
    return std::optional<PluginWidgetInfo>(it->second);
  }
};

class WidgetServiceTest : public ::testing::Test {
 protected:
  // The default board: tasks 6 x 6, timer and notes 6 x 3 beside it.
  void default_board() {
    // The numbers are page, column, row, width and height. The three widgets cover 36 + 18 + 18 =
    // 72 cells, the whole 12 × 6 page, so a new widget has to go to another page and nothing can
    // grow without a refusal.
    db_.widget("T", "tasks", 0, 0, 0, 6, 6);
    db_.widget("M", "timer", 0, 6, 0, 6, 3);
    db_.widget("N", "notes", 0, 6, 3, 6, 3);
  }

  BoardDb db_;
  std::shared_ptr<FakePlugins> plugins_ = std::make_shared<FakePlugins>();
  // Declared after db_ and plugins_ because its initializer uses both; members are built in the
  // order of their declaration.
  WidgetService service_{std::make_shared<SqliteWidgetStore>(db_.store), plugins_, db_.clock_ptr()};
};

TEST_F(WidgetServiceTest, NewWidgetsGoToTheFirstPageWithRoom) {
  struct Case {
    const char* name;
    std::vector<std::tuple<const char*, const char*, int64_t, Rect>> board;  // id, kind, page, rect
    WidgetKind kind;
    std::optional<int64_t> page;
    WidgetPlace expected;
  };
  // Rectangles are column, row, width, height. In the negative-page case both (3, 0) and (0, 3)
  // are free for a 3 × 3 timer, and the expected (3, 0) shows that the search goes along a row
  // before going down. In the minimum-size case the 6 × 4 default doesn't fit beside the 9 × 2
  // timer, but 3 × 2 fits at (9, 4), so page 1 is not used.
  const Case cases[] = {
      {"an empty board", {}, WidgetKind::Timer, std::nullopt, {0, {0, 0, 3, 3}}},
      {"a full page 0", {{"T", "tasks", 0, {0, 0, 6, 6}}, {"M", "timer", 0, {6, 0, 6, 3}},
                         {"N", "notes", 0, {6, 3, 6, 3}}},
       WidgetKind::Media, std::nullopt, {1, {0, 0, 6, 3}}},
      // A page far past the last is clamped to the new page, tried first.
      {"page 5 with last page 1",
       {{"a", "tasks", 0, {0, 0, 12, 6}}, {"b", "timer", 1, {0, 0, 3, 3}}},
       WidgetKind::Timer, 5, {2, {0, 0, 3, 3}}},
      {"a negative page is page 0",
       {{"b", "timer", 1, {0, 0, 3, 3}}, {"a", "timer", 0, {0, 0, 3, 3}}},
       WidgetKind::Timer, -3, {0, {3, 0, 3, 3}}},
      // The requested page at the minimum size beats another page at full size.
      {"a hole of the minimum size", {{"a", "tasks", 0, {0, 0, 12, 4}}, {"b", "timer", 0, {0, 4, 9, 2}}},
       WidgetKind::Tasks, 0, {0, {9, 4, 3, 2}}},
      {"the requested page is full", {{"a", "tasks", 0, {0, 0, 12, 6}}, {"b", "tasks", 1, {0, 0, 6, 6}}},
       WidgetKind::Notes, 0, {1, {6, 0, 6, 3}}},
  };
  for (const Case& c : cases) {
    // A database of its own for each case, so that widgets added by one case don't take cells in
    // the next.
    BoardDb db;
    WidgetService service(std::make_shared<SqliteWidgetStore>(db.store), plugins_, db.clock_ptr());
    for (const auto& [id, kind, page, r] : c.board) db.widget(id, kind, page, r.col, r.row, r.w, r.h);

    auto added = service.add_widget(c.kind, std::nullopt, c.page);

    ASSERT_TRUE(added) << c.name << ": " << added.error().debug();
    EXPECT_EQ((WidgetPlace{added->page, added->rect}), c.expected) << c.name;
    EXPECT_EQ(added->kind, c.kind);
    // The text form of a ULID has 26 characters.
    EXPECT_EQ(added->id.size(), 26u);
    // Nothing moves the manual clock here, so both times are exactly its start.
    EXPECT_EQ(added->created_at, BoardDb::kStart);
    EXPECT_EQ(added->updated_at, BoardDb::kStart);
    // Compares the whole widget, so a field that is returned but not stored, or stored
    // differently, fails the case.
    EXPECT_EQ(*service.store()->get(added->id), std::optional<BoardWidget>(*added)) << c.name;
  }
}

TEST_F(WidgetServiceTest, PluginAndBuiltinAvailabilityDecideWhetherAWidgetIsAdded) {
  // The values are minimum size, default size and whether the plug-in is usable. Only the last one
  // matters for built-in kinds, whose sizes come from the kind table.
  plugins_->installed["galdrum.tobri.timer"] = {{2, 2}, {3, 3}, false};
  plugins_->installed["galdrum.tobri.notes"] = {{3, 2}, {6, 3}, true};
  plugins_->installed["on.plugin"] = {{2, 1}, {4, 2}, true};
  plugins_->installed["off.plugin"] = {{2, 1}, {4, 2}, false};
  // Both sizes are 13 columns wide on a board of 12, so no page has a place for it, not even an
  // empty one.
  plugins_->installed["huge.plugin"] = {{13, 1}, {13, 7}, true};
  struct Case {
    WidgetKind kind;
    std::optional<std::string> plugin;
    std::optional<std::string> refusal;  // none: added
  };
  // The cases share one board and run in order, so each added widget stays and takes cells from
  // the later ones.
  const Case cases[] = {
      {WidgetKind::Timer, std::nullopt, "Focus timer is turned off"},
      {WidgetKind::Media, std::nullopt, std::nullopt},  // its plug-in record is absent
      {WidgetKind::Notes, std::nullopt, std::nullopt},
      {WidgetKind::Plugin, std::nullopt, "a plugin widget needs its plugin's id"},
      {WidgetKind::Plugin, "missing.plugin", "plugin missing.plugin not found"},
      {WidgetKind::Plugin, "off.plugin", "this plugin is turned off"},
      {WidgetKind::Plugin, "broken", "storage error: disk I/O error"},
      {WidgetKind::Plugin, "huge.plugin", "not enough room for this widget"},
      {WidgetKind::Plugin, "on.plugin", std::nullopt},
  };
  for (const Case& c : cases) {
    // Taken anew for each case, because earlier cases may have added widgets; a refusal must leave
    // the board just as it was before the call.
    const std::string before = db_.board();
    auto added = service_.add_widget(c.kind, c.plugin, std::nullopt);
    if (c.refusal) {
      ASSERT_FALSE(added) << *c.refusal;
      EXPECT_EQ(added.error().display(), *c.refusal);
      EXPECT_EQ(db_.board(), before);
    } else {
      ASSERT_TRUE(added) << added.error().debug();
    }
  }
  auto plugin = service_.add_widget(WidgetKind::Plugin, "on.plugin", 0);
  // Page 0 still has room for the default size: Media and Notes fill rows 0 to 2, and the first 4
  // × 2 plug-in widget takes only part of the rows below.
  EXPECT_EQ(plugin->plugin_id, "on.plugin");
  EXPECT_EQ(plugin->rect.w, 4);
  EXPECT_EQ(plugin->rect.h, 2);
  // A plug-in id given with a built-in kind is dropped.
  auto notes = service_.add_widget(WidgetKind::Notes, "on.plugin", std::nullopt);
  EXPECT_EQ(notes->plugin_id, std::nullopt);
}

TEST_F(WidgetServiceTest, MovingToAnotherPage) {
  struct Case {
    const char* name;
    std::vector<std::tuple<const char*, const char*, int64_t, Rect>> board;
    const char* id;
    int64_t page;
    std::optional<std::string> refusal;
    std::string after;  // BoardDb::board() afterwards
  };
  // The expected boards show the pages after compaction. When a leaves page 0 for page 1 it lands
  // beside b at (6, 0); page 0 is then empty, so a and b become page 0 and c goes from 2 to 1. In
  // the minimum-size case a shrinks from 6 × 6 to 3 × 2 at (9, 4), and its new page also becomes
  // page 0. The unknown id is asked for with page 7, which shows that the widget is checked before
  // the page.
  const Case cases[] = {
      {"its own page changes nothing", {{"a", "tasks", 0, {0, 0, 6, 6}}}, "a", 0, std::nullopt,
       "a|0|0|0|6|6\n"},
      {"two past the last page", {{"a", "tasks", 0, {0, 0, 6, 6}}}, "a", 2, "there's no such page",
       "a|0|0|0|6|6\n"},
      {"a negative page", {{"a", "tasks", 0, {0, 0, 6, 6}}}, "a", -1, "there's no such page",
       "a|0|0|0|6|6\n"},
      // The move empties page 1 and the new page 2 is renumbered back to 1.
      {"the only widget of the last page to a new page",
       {{"a", "tasks", 0, {0, 0, 6, 6}}, {"b", "notes", 1, {6, 3, 6, 3}}}, "b", 2, std::nullopt,
       "a|0|0|0|6|6\nb|1|0|0|6|3\n"},
      {"the only widget of page 0 to page 1",
       {{"a", "timer", 0, {3, 3, 3, 3}}, {"b", "notes", 1, {0, 0, 6, 3}}, {"c", "notes", 2, {0, 0, 6, 3}}},
       "a", 1, std::nullopt, "a|0|6|0|3|3\nb|0|0|0|6|3\nc|1|0|0|6|3\n"},
      {"room only for its minimum size",
       {{"a", "tasks", 0, {0, 0, 6, 6}}, {"b", "tasks", 1, {0, 0, 12, 4}}, {"c", "timer", 1, {0, 4, 9, 2}}},
       "a", 1, std::nullopt, "a|0|9|4|3|2\nb|0|0|0|12|4\nc|0|0|4|9|2\n"},
      {"no room at all",
       {{"a", "tasks", 0, {0, 0, 6, 6}}, {"b", "tasks", 1, {0, 0, 12, 5}}}, "a", 1,
       "there's no room on that page", "a|0|0|0|6|6\nb|1|0|0|12|5\n"},
      {"an id of no widget", {{"a", "tasks", 0, {0, 0, 6, 6}}}, "zz", 7, "widget zz not found",
       "a|0|0|0|6|6\n"},
  };
  for (const Case& c : cases) {
    BoardDb db;
    WidgetService service(std::make_shared<SqliteWidgetStore>(db.store), plugins_, db.clock_ptr());
    for (const auto& [id, kind, page, r] : c.board) db.widget(id, kind, page, r.col, r.row, r.w, r.h);

    auto moved = service.move_widget_to_page(c.id, c.page);

    if (c.refusal) {
      ASSERT_FALSE(moved) << c.name;
      EXPECT_EQ(moved.error().display(), *c.refusal) << c.name;
    } else {
      ASSERT_TRUE(moved) << c.name << ": " << moved.error().debug();
      // The answer must be the board after renumbering, the same as a fresh listing gives.
      EXPECT_EQ(*moved, *service.list_widgets()) << c.name;
    }
    // Checked for refusals too, where the expected text is the board as it was set up.
    EXPECT_EQ(db.board(), c.after) << c.name;
  }
}

TEST_F(WidgetServiceTest, LayoutChangesAreCheckedInOrderAndRefusalsWriteNothing) {
  default_board();
  db_.widget("P", "timer", 1, 0, 0, 3, 3);
  // Without its slot P is off the board, although its row still names page 1 and cells there.
  db_.pin_row("P", "desktop", false);
  struct Case {
    const char* id;
    Rect rect;
    const char* refusal;
  };
  // Each rectangle breaks one rule. Columns 10 + 3 = 13 pass the edge at 12; width 0 is reported
  // as a bounds error, not a size error; the INT64_MAX width would overflow if simply added to
  // column 1. For T at 12 × 6 the bounds and size are fine, but M and N have no cell left to go
  // to.
  const Case cases[] = {
      {"zz", {0, 0, 0, 0}, "widget zz not found"},  // the widget check comes first
      {"N", {10, 0, 3, 2}, "a widget must stay inside the 12×6 board"},
      {"N", {0, 0, 0, 2}, "a widget must stay inside the 12×6 board"},
      {"N", {-1, 0, 3, 2}, "a widget must stay inside the 12×6 board"},
      {"N", {1, 0, INT64_MAX, 2}, "a widget must stay inside the 12×6 board"},
      {"N", {0, 0, 2, 2}, "notes widgets need at least 3×2 cells"},
      {"M", {0, 0, 1, 4}, "timer widgets need at least 2×2 cells"},
      {"T", {0, 0, 12, 6}, "there's no room to make space for that"},
      {"P", {0, 0, 3, 3}, "this widget is pinned to the desktop, off the board"},
  };
  // Takes all columns, so that a refusal that only changed updated_at would show as well.
  const std::string before = db_.dump("SELECT * FROM widgets ORDER BY id");
  for (const Case& c : cases) {
    auto changed = service_.set_widget_layout(c.id, c.rect);
    ASSERT_FALSE(changed) << c.refusal;
    EXPECT_EQ(changed.error().display(), c.refusal);
  }
  EXPECT_EQ(db_.dump("SELECT * FROM widgets ORDER BY id"), before);
  EXPECT_EQ(service_.move_widget_to_page("P", 0).error().display(),
            "this widget is pinned to the desktop, off the board");
}

TEST_F(WidgetServiceTest, GrowingAWidgetPushesItsNeighboursAndStampsOnlyWhatMoved) {
  db_.widget("a", "timer", 0, 0, 0, 3, 3);
  db_.widget("b", "timer", 0, 3, 0, 3, 3);
  db_.widget("c", "timer", 0, 0, 3, 3, 3);
  db_.widget("far", "timer", 0, 9, 3, 3, 3);
  // The rows were written with updated_at 1, so 5000 marks exactly those that the next call
  // writes.
  db_.clock().set(5000);

  // a grows over b and c: b (row 0) is placed before c (row 3).
  auto board = service_.set_widget_layout("a", {0, 0, 6, 6});

  ASSERT_TRUE(board) << board.error().debug();
  // a now covers columns 0 to 5 of every row. b goes from (3, 0) to (6, 0) and c from (0, 3) to
  // (6, 3), both free; far was not covered and keeps its 1.
  EXPECT_EQ(db_.dump("SELECT id, col, row, w, h, updated_at FROM widgets ORDER BY id"),
            "a|0|0|6|6|5000\nb|6|0|3|3|5000\nc|6|3|3|3|5000\nfar|9|3|3|3|1\n");

  // The current rectangle again writes nothing.
  db_.clock().set(6000);
  // The clock has moved on to 6000, so any write would raise the maximum above 5000.
  ASSERT_TRUE(service_.set_widget_layout("a", {0, 0, 6, 6}));
  EXPECT_EQ(db_.count("SELECT MAX(updated_at) FROM widgets"), 5000);
}

TEST_F(WidgetServiceTest, MovingOntoANeighbourOfTheSameSizeSwapsThem) {
  db_.widget("a", "notes", 0, 0, 0, 3, 2);
  db_.widget("b", "notes", 0, 3, 0, 3, 2);
  // Fills rows 2 to 5 completely, so b can only be pushed sideways within rows 0 and 1.
  db_.widget("c", "tasks", 0, 0, 2, 12, 4);
  // a's old cells are free during the push; (0, 0) ties with (6, 0) and comes first.
  ASSERT_TRUE(service_.set_widget_layout("a", {3, 0, 3, 2}));
  EXPECT_EQ(db_.board(), "a|0|3|0|3|2\nb|0|0|0|3|2\nc|0|0|2|12|4\n");
}

TEST_F(WidgetServiceTest, AWidgetOfAnUnknownKindStaysFixedWhileOthersArePushed) {
  db_.widget("a", "timer", 0, 0, 0, 3, 3);
  // "clock" is not the text of any kind, so this row is reported as a tile that can't be moved.
  db_.widget("odd", "clock", 0, 6, 0, 3, 3);
  // Columns 4 to 6 touch odd at column 6. The rest of the page is empty, so the refusal comes from
  // odd being fixed and not from a lack of room; the second rectangle avoids it and is accepted.
  EXPECT_EQ(service_.set_widget_layout("a", {4, 0, 3, 3}).error().display(),
            "there's no room to make space for that");
  ASSERT_TRUE(service_.set_widget_layout("a", {0, 3, 3, 3}));
}

TEST_F(WidgetServiceTest, APinThatKeepsItsSlotStaysOnTheBoard) {
  default_board();
  // The last argument keeps the slot, so M is resized and moved like a widget without a pin. After
  // it shrinks to 3 × 3, page 1 is one past the last page and therefore allowed.
  db_.pin_row("M", "top", true);
  ASSERT_TRUE(service_.set_widget_layout("M", {6, 0, 3, 3}));
  ASSERT_TRUE(service_.move_widget_to_page("M", 1));
  EXPECT_EQ(db_.board(), "M|1|0|0|3|3\nN|0|6|3|6|3\nT|0|0|0|6|6\n");
}

TEST_F(WidgetServiceTest, ReturningAPinnedWidgetToTheBoard) {
  default_board();
  // The fixture writes rows directly, so D can overlap T, which is what a pinned widget looks like
  // once others have taken its old cells.
  db_.widget("D", "notes", 0, 0, 0, 6, 3);  // pinned off the board, its old cells under T
  db_.pin_row("D", "desktop", false);
  db_.widget("K", "timer", 1, 3, 3, 3, 3);
  db_.pin_row("K", "desktop", false);
  db_.pin_row("M", "top", true);

  // Its cells are taken and page 0 is full: the first page with room.
  ASSERT_TRUE(service_.return_widget_to_board("D"));
  // Its old cells on page 1 are free: exactly there.
  ASSERT_TRUE(service_.return_widget_to_board("K"));
  // A pin that kept its slot keeps its cells.
  ASSERT_TRUE(service_.return_widget_to_board("M"));
  // Not pinned: nothing changes.
  auto unchanged = service_.return_widget_to_board("T");
  ASSERT_TRUE(unchanged);

  // D takes columns 0 to 5 and rows 0 to 2 of page 1, just above K's old cells at (3, 3), so K
  // still returns to them exactly.
  EXPECT_EQ(db_.board(), "D|1|0|0|6|3\nK|1|3|3|3|3\nM|0|6|0|6|3\nN|0|6|3|6|3\nT|0|0|0|6|6\n");
  // Returning a widget removes its pin row whether or not it had kept its slot, as M did.
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM widget_pins"), 0);
  EXPECT_EQ(service_.return_widget_to_board("zz").error().display(), "widget zz not found");
}

TEST_F(WidgetServiceTest, RemovingAWidgetCascadesAndCompactsAndASecondRemovalIsRefused) {
  default_board();
  db_.widget("X", "media", 1, 0, 0, 6, 3);
  db_.widget("Y", "media", 2, 0, 0, 6, 3);
  // The note belongs to X through widget_id, which is what the removal has to follow.
  db_.exec("INSERT INTO notes (id, body, created_at, updated_at, widget_id) VALUES ('n', 'x', 1, 1, 'X')");

  ASSERT_TRUE(service_.remove_widget("X"));
  // X was alone on page 1, so that page disappears and Y moves from page 2 to 1.
  EXPECT_EQ(db_.board(), "M|0|6|0|6|3\nN|0|6|3|6|3\nT|0|0|0|6|6\nY|1|0|0|6|3\n");
  // The note's row is still there and is only marked as deleted.
  EXPECT_EQ(db_.count("SELECT deleted FROM notes WHERE id = 'n'"), 1);

  auto again = service_.remove_widget("X");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "widget X not found");
}

TEST_F(WidgetServiceTest, ConcurrentAddsAndRemovalsNeverShareACell) {
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value: the loop changes it while the threads run, and each thread needs its
    // own number to choose its kind.
    workers.emplace_back([this, t] {
      for (int i = 0; i < 12; ++i) {
        auto added = service_.add_widget(t % 2 ? WidgetKind::Timer : WidgetKind::Notes, std::nullopt,
                                         std::nullopt);
        // A failed ASSERT inside the lambda leaves only this worker's function; the other threads
        // go on and the test still reports the failure.
        ASSERT_TRUE(added) << added.error().debug();
        if (i % 3 == 0) {
          ASSERT_TRUE(service_.remove_widget(added->id));
        }
      }
    });
  }
  for (auto& w : workers) w.join();

  auto all = service_.list_widgets();
  ASSERT_TRUE(all);
  // Four threads add 12 widgets each, 48 in all, and remove those with i = 0, 3, 6 and 9, which is
  // 16, leaving 32.
  EXPECT_EQ(all->size(), 32u);
  for (std::size_t i = 0; i < all->size(); ++i) {
    EXPECT_TRUE(rect_fits((*all)[i].rect));
    // Starting at i + 1 compares each pair once and no widget with itself.
    for (std::size_t j = i + 1; j < all->size(); ++j) {
      if ((*all)[i].page == (*all)[j].page) {
        EXPECT_FALSE(rects_overlap((*all)[i].rect, (*all)[j].rect)) << (*all)[i].id << " " << (*all)[j].id;
      }
    }
  }
}

// A widget whose rows do not read (an outside edit) is left out of the
// board's list, but a caller that looks for a widget of a kind gets the
// failure instead of a list without it: an agent asking for the tasks is not
// told there are none, a plug-in's notes service does not switch to another
// Notes widget.
TEST_F(WidgetServiceTest, ACallerLookingForAKindIsToldOfAWidgetWhoseRowsDoNotRead) {
  // A STRICT table would refuse text in a number column, so it is loosened before the update below
  // puts 'left' into x.
  db_.loosen("widget_pins");
  db_.widget("notes", "notes", 0, 0, 0, 6, 3);
  db_.widget("tasks", "tasks", 0, 0, 3, 6, 6);
  db_.pin_row("tasks", "top", true);
  db_.exec("UPDATE widget_pins SET x = 'left' WHERE widget_id = 'tasks'");

  auto shown = service_.list_widgets();
  ASSERT_TRUE(shown) << shown.error().debug();
  // Only the widget with the damaged pin is missing; the other is still shown.
  ASSERT_EQ(shown->size(), 1u);
  EXPECT_EQ((*shown)[0].id, "notes");
  auto every = service_.list_every_widget();
  ASSERT_FALSE(every);
  EXPECT_EQ(every.error().kind(), CoreError::Kind::Storage);

  // With a number back in x the same call lists both widgets, so the failure came from the row
  // alone and is not remembered by the service.
  db_.exec("UPDATE widget_pins SET x = 10 WHERE widget_id = 'tasks'");
  every = service_.list_every_widget();
  ASSERT_TRUE(every) << every.error().debug();
  EXPECT_EQ(every->size(), 2u);
}

}  // namespace
}  // namespace tobri::core::board
