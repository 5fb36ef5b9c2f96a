// The widget store on a real database: which rows count, page compaction,
// the removal cascade and the pin rows.
#include "core/board/sqlite_widget_store.h"

#include <gtest/gtest.h>

#include "core/board/testing/board_db.h"

namespace tobri::core::board {
namespace {

using testing::BoardDb;

// Checks the store against a real database by writing rows with the BoardDb helpers or raw SQL,
// calling one or more store methods, and comparing either the values returned or a text dump of
// the tables. The dumps include updated_at where it matters which rows were written, since a row
// left alone keeps its old time. The calls pass their own times, so the expected stamps are exact.
class WidgetStoreTest : public ::testing::Test {
 protected:
  BoardDb db_;
  // Built from db_.store, so it must stay declared after db_: members are initialised in the order
  // of their declaration.
  SqliteWidgetStore store_{db_.store};
  const int64_t now_ = BoardDb::kStart;
};

TEST_F(WidgetStoreTest, AnEmptyBoardHasPageZeroAndNoWidgets) {
  // No row at all, so the 0 comes from the COALESCE in the select.
  EXPECT_EQ(*store_.max_page(), 0);
  EXPECT_TRUE(store_.list_with_pins()->empty());
  EXPECT_TRUE(store_.page_rects(0)->empty());
}

TEST_F(WidgetStoreTest, ListsLiveWidgetsWithTheirPinsByPageRowCol) {
  // Inserted out of order on purpose of the check: a (row 0, column 0), b (row 0, column 6) and d
  // (row 3) share page 0, and c follows from page 1, so the order a, b, d, c can only come from
  // the sort.
  db_.widget("b", "notes", 0, 6, 0, 6, 3);
  db_.widget("a", "tasks", 0, 0, 0, 6, 6);
  db_.widget("c", "plugin", 1, 0, 0, 3, 3, "x.y");
  db_.widget("d", "timer", 0, 6, 3, 6, 3);
  db_.widget("gone", "media", 0, 0, 0, 1, 1);
  // Its cell lies inside the rectangle of a, yet a deleted row neither lists nor holds cells.
  db_.exec("UPDATE widgets SET deleted = 1 WHERE id = 'gone'");
  db_.pin_row("d", "desktop", false);
  // Holds a layer spelling and a slot flag that pin() does not write, to show how the reader takes
  // values from elsewhere.
  db_.exec("INSERT INTO widget_pins (widget_id, layer, x, y, w, h, holds_slot, updated_at) "
           "VALUES ('b', 'Desktop', -5, 7, 320, 240, 2, 1)");

  auto list = store_.list_with_pins();
  ASSERT_TRUE(list) << list.error().debug();
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ((*list)[0].id, "a");
  EXPECT_EQ((*list)[1].id, "b");
  EXPECT_EQ((*list)[2].id, "d");
  EXPECT_EQ((*list)[3].id, "c");
  EXPECT_EQ((*list)[0].pin, std::nullopt);
  // Only "desktop" exactly is the desktop layer; any non-zero slot flag holds.
  EXPECT_EQ((*list)[1].pin, (WidgetPin{PinLayer::Top, {-5, 7, 320, 240}, true}));
  EXPECT_EQ((*list)[2].pin, (WidgetPin{PinLayer::Desktop, {10, 20, 300, 200}, false}));
  EXPECT_EQ((*list)[3].plugin_id, "x.y");
  EXPECT_EQ((*list)[3].kind, WidgetKind::Plugin);
  EXPECT_EQ((*list)[3].page, 1);
  EXPECT_EQ((*list)[0].rect, (Rect{0, 0, 6, 6}));

  // The widget pinned without its slot keeps its row but holds no cells.
  EXPECT_EQ(*store_.page_rects(0),
            (std::vector<PageTile>{{"a", {0, 0, 6, 6}, true}, {"b", {6, 0, 6, 3}, true}}));
  // get still finds d with its pin, although page_rects leaves it out.
  EXPECT_EQ(store_.get("d")->value().pin->holds_slot, false);
  EXPECT_EQ(*store_.get("gone"), std::nullopt);
}

TEST_F(WidgetStoreTest, AnUnknownKindHoldsItsCellsButIsNeverListed) {
  db_.widget("odd", "clock", 1, 2, 2, 2, 2);
  db_.widget("t", "tasks", 0, 0, 0, 6, 6);

  EXPECT_EQ(store_.list_with_pins()->size(), 1u);
  EXPECT_EQ(*store_.get("odd"), std::nullopt);
  EXPECT_EQ(*store_.page_rects(1), (std::vector<PageTile>{{"odd", {2, 2, 2, 2}, false}}));
  // The unknown widget is the only one on page 1, so it alone raises the result from 0 to 1.
  EXPECT_EQ(*store_.max_page(), 1);
}

TEST_F(WidgetStoreTest, MaxPageCountsOnlyCellHoldingWidgetsAndNeverScansForGaps) {
  db_.widget("a", "tasks", 0, 0, 0, 6, 6);
  db_.widget("c", "notes", 2, 0, 0, 6, 3);
  // Page 1 is empty here, and the answer is still 2: the highest page in use, not the number of
  // pages filled.
  EXPECT_EQ(*store_.max_page(), 2);
  db_.pin_row("c", "desktop", false);
  // With c off its cells only a counts, so the result falls from 2 straight to 0.
  EXPECT_EQ(*store_.max_page(), 0);
}

TEST_F(WidgetStoreTest, RemovingAWidgetTakesItsContentAlongAndCompactsItsPage) {
  db_.widget("p0", "tasks", 0, 0, 0, 6, 6);
  db_.widget("p1", "tasks", 1, 0, 0, 6, 6);
  db_.widget("p2", "notes", 2, 0, 0, 6, 3);
  db_.widget("p2b", "timer", 2, 6, 0, 3, 3);
  db_.pin_row("p1", "top", true);
  // Each table gets a row that belongs to p1 and one that does not, to show that the removal
  // reaches the first and spares the second. t2 is already deleted, with the time 5.
  db_.exec(
      "INSERT INTO tasks (id, title, position, created_at, updated_at, deleted, widget_id, day) VALUES "
      "('t1', 'a', 0, 1, 1, 0, 'p1', '2024-01-01'), ('t2', 'b', 1, 1, 5, 1, 'p1', '2024-01-01'), "
      "('t3', 'c', 0, 1, 1, 0, 'p0', '2024-01-01');"
      "INSERT INTO notes (id, body, created_at, updated_at, widget_id) VALUES "
      "('n1', 'x', 1, 1, 'p1'), ('n2', 'y', 1, 1, 'p2');"
      "INSERT INTO plugin_storage (id, plugin_id, widget_id, key, value, updated_at) VALUES "
      "('s1', 'pl', 'p1', 'k', '1', 1), ('s2', 'pl', '', 'k', '1', 1);");

  auto deleted = store_.delete_widget("p1", now_);
  ASSERT_TRUE(deleted) << deleted.error().debug();
  EXPECT_TRUE(*deleted);

  const std::string t = std::to_string(now_);
  EXPECT_EQ(db_.dump("SELECT id, deleted, updated_at FROM tasks ORDER BY id"),
            "t1|1|" + t + "\nt2|1|5\nt3|0|1\n");  // t2 was deleted before: its time stays
  EXPECT_EQ(db_.dump("SELECT id, deleted, updated_at FROM notes ORDER BY id"),
            "n1|1|" + t + "\nn2|0|1\n");
  EXPECT_EQ(db_.dump("SELECT id, deleted FROM plugin_storage ORDER BY id"), "s1|1\ns2|0\n");
  // The pin row is gone altogether rather than marked, unlike the tasks and notes.
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM widget_pins"), 0);
  // Page 1 held p1 alone, so p2 and p2b go from 2 to 1 and are stamped. p0 lies below and keeps
  // the time 1; p1 keeps its old page number because deleted rows are not shifted.
  EXPECT_EQ(db_.dump("SELECT id, page, deleted, updated_at FROM widgets ORDER BY id"),
            "p0|0|0|1\np1|1|1|" + t + "\np2|1|0|" + t + "\np2b|1|0|" + t + "\n");

  // The row still exists but is no longer live, so the second removal reports false.
  EXPECT_FALSE(*store_.delete_widget("p1", now_ + 1));
  EXPECT_FALSE(*store_.delete_widget("never", now_ + 1));
}

TEST_F(WidgetStoreTest, APageKeptByAnUnknownKindOrAnotherWidgetIsNotCompacted) {
  db_.widget("a", "tasks", 0, 0, 0, 6, 6);
  db_.widget("odd", "clock", 0, 6, 0, 2, 2);
  db_.widget("b", "notes", 1, 0, 0, 6, 3);
  ASSERT_TRUE(*store_.delete_widget("a", now_));
  // Page 0 still has odd as a cell holder, so b stays on page 1.
  EXPECT_EQ(db_.board(), "b|1|0|0|6|3\nodd|0|6|0|2|2\n");
}

TEST_F(WidgetStoreTest, MovingToAPageCompactsThePageItLeft) {
  db_.widget("a", "tasks", 0, 0, 0, 6, 6);
  db_.widget("b", "notes", 1, 0, 0, 6, 3);
  db_.widget("c", "timer", 2, 0, 0, 3, 3);
  // b leaves page 1 for a new page 3: page 1 empties, c and b move down.
  ASSERT_TRUE(store_.move_to_page("b", 3, {1, 1, 3, 2}, now_));
  // b is first written to page 3, which leaves page 1 without a holder; then every page above 1
  // drops by one: b from 3 to 2, c from 2 to 1. a on page 0 is not touched.
  EXPECT_EQ(db_.board(), "a|0|0|0|6|6\nb|2|1|1|3|2\nc|1|0|0|3|3\n");
  // An id without a live widget does nothing.
  ASSERT_TRUE(store_.move_to_page("nope", 0, {0, 0, 1, 1}, now_));
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM widgets"), 3);
}

TEST_F(WidgetStoreTest, SetRectsWritesCellsOfLiveWidgetsOnly) {
  db_.widget("a", "tasks", 0, 0, 0, 6, 6);
  db_.widget("b", "notes", 0, 6, 0, 6, 3);
  db_.widget("x", "notes", 1, 0, 0, 6, 3);
  db_.exec("UPDATE widgets SET deleted = 1 WHERE id = 'x'");
  // The deleted x stands in the middle, so b proves that a move matching no row does not stop the
  // ones after it.
  const WidgetMove moves[] = {{"a", {0, 0, 3, 2}}, {"x", {1, 1, 3, 3}}, {"b", {3, 0, 3, 2}}};
  ASSERT_TRUE(store_.set_rects(moves, now_));
  // x keeps its old cells and the time 1, while both live widgets carry the new time.
  EXPECT_EQ(db_.dump("SELECT id, page, col, row, w, h, updated_at FROM widgets ORDER BY id"),
            "a|0|0|0|3|2|" + std::to_string(now_) + "\nb|0|3|0|3|2|" + std::to_string(now_) +
                "\nx|1|0|0|6|3|1\n");
}

TEST_F(WidgetStoreTest, ReleasingTheLastSlotOfAPageMovesLaterPagesDown) {
  db_.widget("only", "tasks", 0, 0, 0, 6, 6);
  db_.widget("next", "notes", 1, 0, 0, 6, 3);
  // Pinned with its slot kept, so page 0 still counts as held until release_slot clears the flag.
  ASSERT_TRUE(store_.pin("only", {PinLayer::Desktop, {1, 2, 3, 4}, true}, now_));

  ASSERT_TRUE(store_.release_slot("only", now_ + 1));

  // Both widgets now give page 0 and overlapping cells. That is allowed, because the pinned one no
  // longer holds its own.
  EXPECT_EQ(db_.board(), "next|0|0|0|6|3\nonly|0|0|0|6|6\n");
  EXPECT_EQ(db_.dump("SELECT layer, x, y, w, h, holds_slot, updated_at FROM widget_pins"),
            "desktop|1|2|3|4|0|" + std::to_string(now_ + 1) + "\n");
}

TEST_F(WidgetStoreTest, PinRowsAreWrittenReplacedAndEnded) {
  db_.widget("a", "tasks", 0, 0, 0, 6, 6);
  ASSERT_TRUE(store_.pin("a", {PinLayer::Top, {1, 2, 3, 4}, true}, 10));
  ASSERT_TRUE(store_.pin("a", {PinLayer::Desktop, {5, 6, 7, 8}, false}, 11));
  ASSERT_TRUE(store_.set_pin_frame("a", {-1, -2, 30, 40}, 12));
  // A single row after two pins shows that the second replaced the first. The frame comes from
  // set_pin_frame, while the layer and the flag 0 are still those of the second pin.
  EXPECT_EQ(db_.dump("SELECT widget_id, layer, x, y, w, h, holds_slot, updated_at FROM widget_pins"),
            "a|desktop|-1|-2|30|40|0|12\n");

  // Back on the top layer with a place: cells taken back, the pin stays.
  ASSERT_TRUE(store_.unpin_and_place("a", WidgetPlace{0, {0, 0, 3, 3}}, PinLayer::Top, 13));
  EXPECT_EQ(db_.dump("SELECT layer, holds_slot, updated_at FROM widget_pins"), "top|1|13\n");
  EXPECT_EQ(db_.board(), "a|0|0|0|3|3\n");

  // Without a layer the pin ends; without a place the cells stay.
  ASSERT_TRUE(store_.unpin_and_place("a", std::nullopt, std::nullopt, 14));
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM widget_pins"), 0);
  // Ending the pin leaves the cells from the call before in place.
  EXPECT_EQ(db_.board(), "a|0|0|0|3|3\n");
}

// An outside edit (a sync or restore tool, sqlite3, a damaged disk) may
// leave one widget's row or pin row unreadable. That widget is handed apart,
// named, and left out of the list; every other widget lists as ever; its rows
// stay as they are, and once mended it lists again.
TEST_F(WidgetStoreTest, AWidgetWhoseRowsDoNotReadIsHandedApartAndListsAgainOnceMended) {
  db_.loosen("widget_pins");
  db_.loosen("widgets");
  db_.widget("good", "notes", 0, 0, 0, 6, 3);
  db_.pin_row("good", "top", true);
  // Sorted between good and last, so the read has to carry on past the bad row to reach last.
  db_.widget("bad", "tasks", 0, 0, 3, 6, 6);
  db_.pin_row("bad", "desktop", false);
  db_.widget("last", "timer", 1, 0, 0, 3, 3);
  const std::string rows_of_bad =
      "SELECT wd.kind, wd.col, wd.row, wd.page, p.layer, p.x, p.y, p.w, p.h, p.holds_slot "
      "FROM widgets wd JOIN widget_pins p ON p.widget_id = wd.id WHERE wd.id = 'bad'";
  // Taken before the first damage, as the state each pass must return to.
  const std::string mended = db_.dump(rows_of_bad);
  struct Case {
    const char* damage;
    const char* column;
  };
  const Case cases[] = {
      {"UPDATE widget_pins SET x = 'left' WHERE widget_id = 'bad'", "x"},
      {"UPDATE widget_pins SET w = NULL WHERE widget_id = 'bad'", "w"},
      {"UPDATE widget_pins SET y = 1e19 WHERE widget_id = 'bad'", "y"},  // past 64 bits: a real
      {"UPDATE widget_pins SET h = 2.5 WHERE widget_id = 'bad'", "h"},
      {"UPDATE widget_pins SET holds_slot = x'01' WHERE widget_id = 'bad'", "holds_slot"},
      {"UPDATE widget_pins SET layer = NULL WHERE widget_id = 'bad'", "layer"},
      {"UPDATE widget_pins SET layer = x'746f70' WHERE widget_id = 'bad'", "layer"},  // a blob
      {"UPDATE widgets SET col = NULL WHERE id = 'bad'", "col"},
      {"UPDATE widgets SET row = 'top' WHERE id = 'bad'", "row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    db_.exec(c.damage);
    // Taken after the damage and compared again below, to show that the reads left the row alone.
    const std::string damaged = db_.dump(rows_of_bad);

    auto list = store_.list_with_pins();
    ASSERT_TRUE(list) << list.error().debug();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].id, "good");
    EXPECT_EQ((*list)[0].pin, (WidgetPin{PinLayer::Top, {10, 20, 300, 200}, true}));
    EXPECT_EQ((*list)[1].id, "last");
    // Tests the Result and not the optional inside it: the damaged widget is a failure, not a
    // missing one.
    EXPECT_FALSE(store_.get("bad"));
    EXPECT_TRUE(store_.get("good"));

    auto board = store_.read_board();
    ASSERT_TRUE(board) << board.error().debug();
    EXPECT_EQ(board->widgets.size(), 2u);
    ASSERT_EQ(board->unreadable.size(), 1u);
    EXPECT_EQ(board->unreadable[0].id, "bad");
    EXPECT_EQ(board->unreadable[0].error.kind(), CoreError::Kind::Storage);
    // The message has to name the damaged column, so that the right value can be mended.
    EXPECT_NE(board->unreadable[0].error.display().find(c.column), std::string::npos)
        << board->unreadable[0].error.display();
    // Read, never written.
    EXPECT_EQ(db_.dump(rows_of_bad), damaged);

    // Resets every column the cases damage, so each case starts from the same rows; the dump
    // compared next proves it.
    db_.exec("UPDATE widget_pins SET layer = 'desktop', x = 10, y = 20, w = 300, h = 200, holds_slot = 0 "
             "WHERE widget_id = 'bad'; UPDATE widgets SET col = 0, row = 3 WHERE id = 'bad'");
    ASSERT_EQ(db_.dump(rows_of_bad), mended);
    list = store_.list_with_pins();
    ASSERT_TRUE(list) << list.error().debug();
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[1].id, "bad");
    EXPECT_EQ((*list)[1].pin, (WidgetPin{PinLayer::Desktop, {10, 20, 300, 200}, false}));
    EXPECT_TRUE(store_.read_board()->unreadable.empty());
  }
}

TEST_F(WidgetStoreTest, AFailingStatementRollsTheWholeRemovalBack) {
  db_.widget("a", "tasks", 0, 0, 0, 6, 6);
  db_.widget("b", "notes", 1, 0, 0, 6, 3);
  // The trigger fires only on statements that set page. In this removal that is the compaction of
  // page 0, the last write, when the task and the widget are already marked deleted.
  db_.exec("INSERT INTO tasks (id, title, position, created_at, updated_at, widget_id) "
           "VALUES ('t', 'x', 0, 1, 1, 'a');"
           "CREATE TRIGGER refuse BEFORE UPDATE OF page ON widgets "
           "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  const std::string before = db_.dump("SELECT * FROM widgets") + db_.dump("SELECT * FROM tasks");

  auto deleted = store_.delete_widget("a", now_);

  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().display(), "storage error: refused by the test");
  // Equal dumps of both tables mean the marks made before the refusal were undone as well.
  EXPECT_EQ(db_.dump("SELECT * FROM widgets") + db_.dump("SELECT * FROM tasks"), before);
}

}  // namespace
}  // namespace tobri::core::board
