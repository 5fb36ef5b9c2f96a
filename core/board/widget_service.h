// WidgetService, the board's rules: where a new widget goes, which moves and
// resizes are allowed, and which widgets make way. It applies the grid rules
// to the rows of the widget store under its layout lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/board/plugin_lookup.h"
#include "core/board/widget.h"
#include "core/board/widget_kinds.h"
#include "core/board/widget_store.h"

namespace tobri::core::board {

// Callable from any number of worker threads; every operation blocks on the
// database. "now" is read from the clock once per operation.
//
// Locking rule: the layout lock guards no data. It makes each read-decide-
// write of board cells one step: add_widget, remove_widget,
// move_widget_to_page, set_widget_layout and return_widget_to_board hold it
// from their first page read to their last write, and so must the shell's
// pin code around its own cell changes (lock_layout). It is not re-entrant:
// find_widget_place runs under the caller's hold and never takes it. Checks
// that read no page state (the widget check, the rectangle and minimum-size
// checks, plug-in lookups) run before it is taken. The store lock is taken
// inside it, never around it.
class WidgetService {
 public:
  WidgetService(std::shared_ptr<WidgetStore> widgets, std::shared_ptr<const PluginLookup> plugins,
                std::shared_ptr<const Clock> clock);

  // Every live widget with its pin, ordered by page, row, col; a widget
  // whose rows do not read is left out (the board shows the others).
  Result<std::vector<BoardWidget>> list_widgets();
  // The same, but failing (Storage) when a widget's rows do not read: for a
  // caller that looks for a widget of a kind, which would otherwise take a
  // widget left out for one that is not there.
  Result<std::vector<BoardWidget>> list_every_widget();

  // A new widget of the kind in the first free place of its size on the
  // given page (clamped to 0 .. last + 1), then on the other pages in order,
  // page last + 1 last; on each page its default size is tried before its
  // minimum size. plugin_id counts only for kind plugin.
  //   InvalidInput "a plugin widget needs its plugin's id"
  //   NotFound ("plugin", id) for a plug-in that is not installed
  //   InvalidState "this plugin is turned off", "{name} is turned off" for a
  //     built-in kind whose plug-in is off, "not enough room for this widget"
  Result<BoardWidget> add_widget(WidgetKind kind, const std::optional<std::string>& plugin_id,
                                 std::optional<int64_t> page);

  // Soft-deletes the widget with its tasks, note pages and plug-in storage,
  // ends its pin and compacts its page. NotFound ("widget", id).
  Status remove_widget(std::string_view id);

  // Moves a widget to a page (at most one past the last) into the first free
  // place of its size, else of its minimum size; the page it left is
  // compacted. The whole board afterwards.
  //   InvalidInput "there's no such page"
  //   InvalidState "there's no room on that page"
  Result<std::vector<BoardWidget>> move_widget_to_page(std::string_view id, int64_t page);

  // Moves or resizes a widget on its page, pushing the widgets it covers to
  // their nearest free cells. The whole board afterwards.
  //   InvalidInput "a widget must stay inside the 12×6 board",
  //     "{kind} widgets need at least {w}×{h} cells"
  //   InvalidState "there's no room to make space for that"
  Result<std::vector<BoardWidget>> set_widget_layout(std::string_view id, const Rect& rect);

  // Ends a widget's pin and puts it back on the board (its own cells when it
  // kept its slot, else find_widget_place). The whole board afterwards.
  Result<std::vector<BoardWidget>> return_widget_to_board(std::string_view id);

  // Page and cells for a widget coming back to the board: its old cells on
  // its old page (clamped to 0 .. last + 1) when they are free, else the
  // first free place of its size or of its minimum size, its old page first.
  // InvalidState "not enough room for this widget". Requires the layout lock.
  Result<WidgetPlace> find_widget_place(const BoardWidget& widget);

  // The widget with that id when it is on the board.
  //   NotFound ("widget", id)
  //   InvalidState "this widget is pinned to the desktop, off the board"
  Result<BoardWidget> require_board_widget(std::string_view id);

  // The smallest cells the widget may have (for a plug-in widget from its
  // manifest, 2 × 2 when its plug-in is not installed).
  Result<Size> minimum_size(const BoardWidget& widget);

  // Holds the layout lock for the shell's pin changes.
  [[nodiscard]] std::unique_lock<std::mutex> lock_layout() { return std::unique_lock(layout_); }

  const std::shared_ptr<WidgetStore>& store() const { return widgets_; }

 private:
  Result<std::optional<Rect>> load_board_grid(int64_t page, Size size, Size fallback);

  std::shared_ptr<WidgetStore> widgets_;
  std::shared_ptr<const PluginLookup> plugins_;
  std::shared_ptr<const Clock> clock_;
  std::mutex layout_;
};

}  // namespace tobri::core::board
