// The statements of the widgets and widget_pins tables, each prepared through
// the connection's statement cache; operations that write more than one
// statement run as one transaction of the SqliteStore.
#include "core/board/sqlite_widget_store.h"

#include <string>
#include <utility>

#include "core/board/widget_rows.h"
#include "core/store/row_reader.h"

namespace tobri::core::board {
namespace {

using store::Connection;
using store::RowReader;
using store::Statement;
using store::exec;

// The columns of a board widget with its pin, and the join they come from.
#define TOBRI_WIDGET_SELECT                                                             \
  "SELECT wd.id, wd.kind, wd.col, wd.row, wd.w, wd.h, wd.created_at, wd.updated_at, "  \
  "wd.plugin_id, wd.page, p.layer, p.x, p.y, p.w, p.h, p.holds_slot, p.widget_id "      \
  "FROM widgets wd LEFT JOIN widget_pins p ON p.widget_id = wd.id"

// A widget holds its cells unless a pin gave up its slot.
#define TOBRI_SLOT_CONDITION                       \
  "NOT EXISTS (SELECT 1 FROM widget_pins p "       \
  "WHERE p.widget_id = widgets.id AND p.holds_slot = 0)"

// Translates the WidgetStore calls into SQL and its rows into board values. Removing a widget only
// marks its row deleted, so the selects here filter on deleted = 0, while a pin row is really
// deleted. The cells of a widget count as taken by one shared condition, which page_rects,
// max_page and compact_page all use. move_to_page, delete_widget and release_slot read the old
// page first, write, and run compact_page last in the same transaction, because it counts what is
// left after the write.
constexpr std::string_view kListWithPins =
    TOBRI_WIDGET_SELECT " WHERE wd.deleted = 0 ORDER BY wd.page, wd.row, wd.col";
constexpr std::string_view kGet = TOBRI_WIDGET_SELECT " WHERE wd.id = ?1 AND wd.deleted = 0";
// A widget without a pin row passes the slot condition, as does a pin whose holds_slot is 1, 2 or
// NULL; only 0 frees the cells. The kind is selected but not filtered, so a widget of an unknown
// kind still takes up its cells.
constexpr std::string_view kPageRects =
    "SELECT id, kind, col, row, w, h FROM widgets "
    "WHERE deleted = 0 AND page = ?1 AND " TOBRI_SLOT_CONDITION " ORDER BY row, col";
// MAX over no rows is NULL, which COALESCE turns into 0: an empty board and a board with page 0
// alone give the same answer.
constexpr std::string_view kMaxPage =
    "SELECT COALESCE(MAX(page), 0) FROM widgets WHERE deleted = 0 AND " TOBRI_SLOT_CONDITION;
constexpr std::string_view kPageOf = "SELECT page FROM widgets WHERE id = ?1 AND deleted = 0";
// Must use the same conditions as kPageRects, so that a page counts as empty exactly when
// page_rects has no row for it.
constexpr std::string_view kCellHoldersOnPage =
    "SELECT COUNT(*) FROM widgets WHERE deleted = 0 AND page = ?1 AND " TOBRI_SLOT_CONDITION;

#undef TOBRI_WIDGET_SELECT

// One row of the widget select; none for a kind this program does not know
// (its other columns are then not read).
Result<std::optional<BoardWidget>> read_board_widget_row(const Statement& stmt) {
  RowReader row(stmt);
  // The kind is read and checked on its own first: a kind that is no text is a failure, while a
  // readable but unknown one is skipped before a bad value elsewhere in the row can fail it.
  const std::string kind = row.text(1);
  if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
  const auto known = kind_from_text(kind);
  if (!known) return std::optional<BoardWidget>();

  BoardWidget w;
  w.id = row.text(0);
  w.kind = *known;
  w.rect = Rect{row.integer(2), row.integer(3), row.integer(4), row.integer(5)};
  w.created_at = row.integer(6);
  w.updated_at = row.integer(7);
  w.plugin_id = row.optional_text(8);
  w.page = row.integer(9);
  // Pinned when the join found a pin row, whatever its columns hold: a pin
  // row with a NULL layer does not read, it does not make the widget unpinned.
  if (!stmt.column_is_null(16)) {
    WidgetPin pin;
    // The layer has no error case of its own: a NULL or a blob is caught by finish() below, and
    // any text other than the exact desktop name becomes the top layer.
    pin.layer = layer_from_text(row.text(10));
    pin.frame = PinFrame{row.integer(11), row.integer(12), row.integer(13), row.integer(14)};
    pin.holds_slot = row.integer(15) != 0;
    w.pin = pin;
  }
  // Has to follow the last read. The reads themselves return plain values, so without this check a
  // NULL width would go out as 0.
  if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
  return std::optional<BoardWidget>(std::move(w));
}

Result<PageTile> read_page_tile_row(const Statement& stmt) {
  RowReader row(stmt);
  PageTile tile;
  tile.id = row.text(0);
  // Unlike read_board_widget_row, this keeps a row of an unknown kind and marks it not movable, so
  // its cells stay taken.
  tile.movable = kind_from_text(row.text(1)).has_value();
  tile.rect = Rect{row.integer(2), row.integer(3), row.integer(4), row.integer(5)};
  if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
  return tile;
}

// None when no live widget has the id. Callers ask before they write: a move overwrites the old
// page, and after a removal the row no longer matches deleted = 0.
Result<std::optional<int64_t>> page_of_widget(Connection& c, std::string_view id) {
  auto stmt = c.cached(kPageOf, id);
  if (!stmt) return fail(std::move(stmt).error());
  return store::first_row(**stmt, store::read_integer_column);
}

// The first column of the one row of an aggregate select; 0 without a row.
Result<int64_t> single_integer(Statement& stmt) {
  auto value = store::first_row(stmt, store::read_integer_column);
  if (!value) return fail(std::move(value).error());
  return value->value_or(0);
}

// Run inside the caller's transaction after a widget left `page`: when no
// cell-holding widget is left on it, every live widget of a higher page
// (pinned off the board or not) moves down one page.
Status compact_page(Connection& c, int64_t page, int64_t now) {
  auto stmt = c.cached(kCellHoldersOnPage, page);
  if (!stmt) return fail(std::move(stmt).error());
  auto count = single_integer(**stmt);
  if (!count) return fail(std::move(count).error());
  // The count includes widgets of unknown kinds, so one of those is enough to keep the page where
  // it is.
  if (*count != 0) return Ok{};
  // With pages 0, 1 and 2 and page 1 emptied, page 2 becomes 1 and page 0 is untouched. A widget
  // pinned off the emptied page keeps its number and so shares it with those moving down. Each
  // widget moved gets the new updated_at.
  return exec(c, "UPDATE widgets SET page = page - 1, updated_at = ?2 WHERE deleted = 0 AND page > ?1",
              page, now);
}

}  // namespace

// Takes the connection instead of opening a transaction, so it can run inside a caller's. It
// writes the widgets row only; a pin set in w is not stored.
Status insert_widget_row(Connection& c, const BoardWidget& w) {
  return exec(c,
              "INSERT INTO widgets (id, kind, col, row, w, h, created_at, updated_at, plugin_id, page) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
              w.id, kind_text(w.kind), w.rect.col, w.rect.row, w.rect.w, w.rect.h, w.created_at,
              w.updated_at, w.plugin_id, w.page);
}

Result<BoardRows> SqliteWidgetStore::read_board() {
  return store_->with([](Connection& c) -> Result<BoardRows> {
    auto stmt = c.cached(kListWithPins);
    if (!stmt) return fail(std::move(stmt).error());
    BoardRows board;
    for (;;) {
      auto has_row = (*stmt)->step();
      // A failed step ends the read and drops the rows gathered so far, in contrast to a row that
      // steps well but does not read, which is only set apart.
      if (!has_row) return fail(std::move(has_row).error());
      if (!*has_row) return board;
      auto widget = read_board_widget_row(**stmt);
      if (!widget) {
        // Read last: reading a column as text converts it in place.
        board.unreadable.push_back({(*stmt)->column_text(0), std::move(widget).error()});
      } else if (*widget) {
        // A row of an unknown kind reaches neither branch and appears in neither list.
        board.widgets.push_back(std::move(**widget));
      }
    }
  });
}

// Leaves out the unreadable widgets without reporting them; a caller that has to name them uses
// read_board. It fails only when the select itself does.
Result<std::vector<BoardWidget>> SqliteWidgetStore::list_with_pins() {
  auto board = read_board();
  if (!board) return fail(std::move(board).error());
  return std::move(board->widgets);
}

Result<std::vector<PageTile>> SqliteWidgetStore::page_rects(int64_t page) {
  return store_->with([&](Connection& c) -> Result<std::vector<PageTile>> {
    auto stmt = c.cached(kPageRects, page);
    if (!stmt) return fail(std::move(stmt).error());
    return store::collect_rows(**stmt, read_page_tile_row);
  });
}

Result<int64_t> SqliteWidgetStore::max_page() {
  return store_->with([](Connection& c) -> Result<int64_t> {
    auto stmt = c.cached(kMaxPage);
    if (!stmt) return fail(std::move(stmt).error());
    return single_integer(**stmt);
  });
}

// Moves are written all or none. An id without a live widget matches no row, which is no error,
// and the moves after it still run. The page is not touched.
Status SqliteWidgetStore::set_rects(std::span<const WidgetMove> moves, int64_t now) {
  return store_->transaction([&](Connection& c) -> Status {
    for (const WidgetMove& m : moves) {
      auto done = exec(c,
                       "UPDATE widgets SET col = ?2, row = ?3, w = ?4, h = ?5, updated_at = ?6 "
                       "WHERE id = ?1 AND deleted = 0",
                       m.id, m.rect.col, m.rect.row, m.rect.w, m.rect.h, now);
      if (!done) return done;
    }
    return Ok{};
  });
}

Status SqliteWidgetStore::move_to_page(std::string_view id, int64_t page, const Rect& rect,
                                       int64_t now) {
  return store_->transaction([&](Connection& c) -> Status {
    auto old_page = page_of_widget(c, id);
    if (!old_page) return fail(std::move(old_page).error());
    // Without a live widget there is no page to compact, so the call ends as a success with
    // nothing written.
    if (!*old_page) return Ok{};
    auto moved = exec(c,
                      "UPDATE widgets SET page = ?2, col = ?3, row = ?4, w = ?5, h = ?6, updated_at = ?7 "
                      "WHERE id = ?1 AND deleted = 0",
                      id, page, rect.col, rect.row, rect.w, rect.h, now);
    if (!moved) return moved;
    // The page asked for is the number before compaction: a widget alone on page 1 that moves to
    // page 3 ends on page 2. A cell-holding widget moved within its page is counted there itself,
    // so nothing shifts.
    return compact_page(c, **old_page, now);
  });
}

// A row that does not read is a failure here, where read_board would set it apart.
Result<std::optional<BoardWidget>> SqliteWidgetStore::get(std::string_view id) {
  return store_->with([&](Connection& c) -> Result<std::optional<BoardWidget>> {
    auto stmt = c.cached(kGet, id);
    if (!stmt) return fail(std::move(stmt).error());
    auto widget = store::first_row(**stmt, read_board_widget_row);
    if (!widget) return fail(std::move(widget).error());
    // No live row and a row of an unknown kind both end as none, so the caller cannot tell them
    // apart.
    if (!*widget) return std::optional<BoardWidget>();
    return std::move(**widget);
  });
}

Status SqliteWidgetStore::insert(const BoardWidget& widget) {
  return store_->with([&](Connection& c) { return insert_widget_row(c, widget); });
}

Result<bool> SqliteWidgetStore::delete_widget(std::string_view id, int64_t now) {
  return store_->transaction([&](Connection& c) -> Result<bool> {
    auto page = page_of_widget(c, id);
    if (!page) return fail(std::move(page).error());
    // False covers an id never used and one already removed; a second removal therefore changes no
    // times.
    if (!*page) return false;
    // The statements share the parameters ?1 for the id and ?2 for the time. Each skips rows
    // already deleted, so content removed earlier keeps its own updated_at.
    for (std::string_view sql : {
             "UPDATE tasks SET deleted = 1, updated_at = ?2 WHERE deleted = 0 AND widget_id = ?1",
             "UPDATE notes SET deleted = 1, updated_at = ?2 WHERE deleted = 0 AND widget_id = ?1",
             "UPDATE plugin_storage SET deleted = 1, updated_at = ?2 "
             "WHERE deleted = 0 AND widget_id = ?1",
             "UPDATE widgets SET deleted = 1, updated_at = ?2 WHERE id = ?1 AND deleted = 0",
         }) {
      if (auto done = exec(c, sql, id, now); !done) return fail(std::move(done).error());
    }
    if (auto done = exec(c, "DELETE FROM widget_pins WHERE widget_id = ?1", id); !done) {
      return fail(std::move(done).error());
    }
    // Runs after the widget is marked deleted; before that, the widget would still count as a
    // holder of its page. A failure here also undoes the marks above.
    if (auto done = compact_page(c, **page, now); !done) return fail(std::move(done).error());
    return true;
  });
}

// One row per widget: a second pin overwrites the layer, frame and slot flag of the first. Pages
// are not compacted here, whatever holds_slot says; release_slot does that.
Status SqliteWidgetStore::pin(std::string_view id, const WidgetPin& pin, int64_t now) {
  return store_->with([&](Connection& c) {
    return exec(c,
                "INSERT INTO widget_pins (widget_id, layer, x, y, w, h, holds_slot, updated_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
                "ON CONFLICT (widget_id) DO UPDATE SET layer = ?2, x = ?3, y = ?4, w = ?5, "
                "h = ?6, holds_slot = ?7, updated_at = ?8",
                id, layer_text(pin.layer), pin.frame.x, pin.frame.y, pin.frame.w, pin.frame.h,
                pin.holds_slot, now);
  });
}

// Keeps the layer and the slot flag. Without a pin row it changes nothing and creates none.
Status SqliteWidgetStore::set_pin_frame(std::string_view id, const PinFrame& frame, int64_t now) {
  return store_->with([&](Connection& c) {
    return exec(c,
                "UPDATE widget_pins SET x = ?2, y = ?3, w = ?4, h = ?5, updated_at = ?6 "
                "WHERE widget_id = ?1",
                id, frame.x, frame.y, frame.w, frame.h, now);
  });
}

Status SqliteWidgetStore::release_slot(std::string_view id, int64_t now) {
  return store_->transaction([&](Connection& c) -> Status {
    auto page = page_of_widget(c, id);
    if (!page) return fail(std::move(page).error());
    if (!*page) return Ok{};
    // The widgets row keeps its page and cells; only the flag takes it out of the count. An
    // unpinned widget has no row to update and still counts, so its page stays.
    auto released = exec(c, "UPDATE widget_pins SET holds_slot = 0, updated_at = ?2 WHERE widget_id = ?1",
                         id, now);
    if (!released) return released;
    return compact_page(c, **page, now);
  });
}

// Place and layer are independent. No place leaves page and cells as they are; no layer ends the
// pin, and a layer keeps it with its old frame. Either way the widget holds its cells afterwards,
// since its pin row is gone or has holds_slot = 1.
Status SqliteWidgetStore::unpin_and_place(std::string_view id, const std::optional<WidgetPlace>& place,
                                          std::optional<PinLayer> layer, int64_t now) {
  return store_->transaction([&](Connection& c) -> Status {
    if (place) {
      const Rect& r = place->rect;
      auto placed = exec(c,
                         "UPDATE widgets SET page = ?2, col = ?3, row = ?4, w = ?5, h = ?6, "
                         "updated_at = ?7 WHERE id = ?1 AND deleted = 0",
                         id, place->page, r.col, r.row, r.w, r.h, now);
      if (!placed) return placed;
    }
    if (!layer) return exec(c, "DELETE FROM widget_pins WHERE widget_id = ?1", id);
    return exec(c,
                "UPDATE widget_pins SET layer = ?2, holds_slot = 1, updated_at = ?3 "
                "WHERE widget_id = ?1",
                id, layer_text(*layer), now);
  });
}

}  // namespace tobri::core::board
