// WidgetStore, the store interface over the tables widgets and widget_pins.
// It only reads and writes rows; which cells are free and where a widget
// goes is decided by its callers with the grid rules.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/board/grid.h"
#include "core/board/widget.h"

namespace tobri::core::board {

// One cell-holding widget of a page as page_rects gives it. movable is false
// for a row of a kind this program does not know: it holds its cells but is
// never pushed.
struct PageTile {
  std::string id;
  Rect rect;
  bool movable = true;
  friend bool operator==(const PageTile&, const PageTile&) = default;
};

// The new cells of one widget.
struct WidgetMove {
  std::string id;
  Rect rect;
  friend bool operator==(const WidgetMove&, const WidgetMove&) = default;
};

// A page and cells on it.
struct WidgetPlace {
  int64_t page = 0;
  Rect rect;
  friend bool operator==(const WidgetPlace&, const WidgetPlace&) = default;
};

// A live widget row, or its pin row, that does not read (a NULL where a
// value belongs, a column of another type, a number past 64 bits stored as
// a real: an outside edit of the database), named by its id, and why.
struct UnreadableWidget {
  std::string id;
  CoreError error;  // Storage, naming the column
};

// The live widgets with their pins (WidgetStore::read_board), and apart
// from them the rows of the same select that do not read.
struct BoardRows {
  std::vector<BoardWidget> widgets;
  std::vector<UnreadableWidget> unreadable;
};

// Which rows count:
// - a widget is live while its deleted flag is 0; deleted widgets are never
//   read back;
// - a live widget holds cells unless it has a pin without its slot; such a
//   widget keeps page and cells in its row, but they count as free: it is
//   left out of page_rects, of max_page and of the emptiness test of page
//   compaction, while list_with_pins and get still return it;
// - a row of an unknown kind is left out of list_with_pins and reads as
//   absent from get, but holds its cells (page_rects gives it not movable);
// - a live widget whose row or pin row does not read is handed apart by
//   read_board and left out of list_with_pins, so it hides no other widget;
//   get fails on it. Its rows are never written for it: it holds its cells
//   unless its pin row has holds_slot 0, and reads again as it was once the
//   rows are mended.
//
// Page compaction: when a widget leaves a page through move_to_page, delete
// or release_slot and no cell-holding widget is left on it, every live widget
// of a higher page moves down one page, in the same transaction.
//
// "now" is the caller's clock time in Unix milliseconds. Every operation is
// whole under the store lock; operations on an id without a live widget do
// not fail (see each). Every database failure is Storage, and an operation
// that runs as a transaction leaves no partial change.
class WidgetStore {
 public:
  virtual ~WidgetStore() = default;

  // Every live widget with its pin, ordered by page, row, col; the rows that
  // do not read apart, in the same order. Fails only when the select does.
  virtual Result<BoardRows> read_board() = 0;
  // read_board's widgets, without the rows that do not read.
  virtual Result<std::vector<BoardWidget>> list_with_pins() = 0;
  // The cell-holding widgets of one page, ordered by row, col.
  virtual Result<std::vector<PageTile>> page_rects(int64_t page) = 0;
  // The highest page of a cell-holding widget; 0 when there is none.
  virtual Result<int64_t> max_page() = 0;
  // Sets the cells of each live widget named (its page untouched), as one
  // transaction.
  virtual Status set_rects(std::span<const WidgetMove> moves, int64_t now) = 0;
  // Moves a live widget to a page and cells, then compacts the page it left;
  // nothing when the widget is not live.
  virtual Status move_to_page(std::string_view id, int64_t page, const Rect& rect,
                              int64_t now) = 0;
  // The live widget with its pin; none when absent or of an unknown kind.
  virtual Result<std::optional<BoardWidget>> get(std::string_view id) = 0;
  // A new row; the widget's pin is ignored (a new widget is never pinned).
  virtual Status insert(const BoardWidget& widget) = 0;
  // Soft-deletes the live widget with its live tasks, note pages and plug-in
  // storage, deletes its pin row and compacts its page, as one transaction.
  // False (and nothing changed) when no live widget has the id.
  virtual Result<bool> delete_widget(std::string_view id, int64_t now) = 0;
  // Inserts or replaces the pin row of any id; the widget row is not read.
  virtual Status pin(std::string_view id, const WidgetPin& pin, int64_t now) = 0;
  // Sets the frame of an existing pin row.
  virtual Status set_pin_frame(std::string_view id, const PinFrame& frame, int64_t now) = 0;
  // Gives up the cells of a pinned live widget and compacts its page.
  virtual Status release_slot(std::string_view id, int64_t now) = 0;
  // Puts a pinned widget back on the board as one transaction: with a place
  // the widget row gets that page and cells (else it keeps its own); without
  // a layer the pin ends, with one the pin stays on that layer and takes its
  // cells back (holds_slot 1). Never compacts.
  virtual Status unpin_and_place(std::string_view id, const std::optional<WidgetPlace>& place,
                                 std::optional<PinLayer> layer, int64_t now) = 0;
};

}  // namespace tobri::core::board
