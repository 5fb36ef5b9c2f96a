// The board's placement decisions: sizes from the kind table or the plug-in
// lookup, the order in which pages are tried, and the push of make_room,
// each decided and written under the layout lock.
#include "core/board/widget_service.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/base/ulid.h"

namespace tobri::core::board {
namespace {

// The page one past the last, where a widget always finds room. Saturates
// rather than wrapping for a last page read from a damaged row.
int64_t new_page_after(int64_t last) {
  // Adding 1 to the largest int64_t would be signed overflow, so that value comes back as it is,
  // while 4 gives 5.
  return last < std::numeric_limits<int64_t>::max() ? last + 1 : last;
}

// Drops the ids and the movable flag: the search for free cells treats a tile as an obstacle
// whether or not a push could move it.
std::vector<Rect> rects_of(const std::vector<PageTile>& tiles) {
  std::vector<Rect> rects;
  rects.reserve(tiles.size());
  for (const PageTile& t : tiles) rects.push_back(t.rect);
  return rects;
}

CoreError widget_not_found(std::string_view id) {
  return CoreError::not_found("widget", std::string(id));
}

}  // namespace

WidgetService::WidgetService(std::shared_ptr<WidgetStore> widgets,
                             std::shared_ptr<const PluginLookup> plugins,
                             std::shared_ptr<const Clock> clock)
    : widgets_(std::move(widgets)), plugins_(std::move(plugins)), clock_(std::move(clock)) {}

Result<std::vector<BoardWidget>> WidgetService::list_widgets() { return widgets_->list_with_pins(); }

Result<std::vector<BoardWidget>> WidgetService::list_every_widget() {
  auto board = widgets_->read_board();
  if (!board) return fail(std::move(board).error());
  // One unreadable widget fails the whole call, with the first failure standing for the rest; a
  // shortened list is not returned.
  if (!board->unreadable.empty()) return fail(std::move(board->unreadable.front().error));
  return std::move(board->widgets);
}

Result<BoardWidget> WidgetService::require_board_widget(std::string_view id) {
  auto widget = widgets_->get(id);
  if (!widget) return fail(std::move(widget).error());
  if (!*widget) return fail(widget_not_found(id));
  // A widget without its slot has stored cells that count as free, so neither a move nor a push
  // may be decided from them.
  if (!(*widget)->holds_cells()) {
    return fail(CoreError::invalid_state("this widget is pinned to the desktop, off the board"));
  }
  return std::move(**widget);
}

Result<Size> WidgetService::minimum_size(const BoardWidget& widget) {
  // The kind table answers first, so a built-in kind needs no lookup. A lookup that finds no
  // plug-in gives 2 × 2 rather than a refusal, which keeps the widgets of a plug-in that is gone
  // movable; a lookup that fails is passed on.
  if (auto builtin = builtin_kind(widget.kind)) return builtin->min_size;
  if (!widget.plugin_id) return kUnknownPluginMinSize;
  auto info = plugins_->lookup(*widget.plugin_id);
  if (!info) return fail(std::move(info).error());
  return *info ? (*info)->min_size : kUnknownPluginMinSize;
}

// Has three outcomes: a failure to read the page, an empty optional when neither size fits, or the
// rectangle. A full page is therefore not an error, and first_page_with_room can go on to the next
// one.
Result<std::optional<Rect>> WidgetService::load_board_grid(int64_t page, Size size, Size fallback) {
  auto tiles = widgets_->page_rects(page);
  if (!tiles) return fail(std::move(tiles).error());
  const std::vector<Rect> occupied = rects_of(*tiles);
  // Both sizes are tried on this page before the caller turns to another. With 12 × 4 cells taken
  // at the top and 9 × 2 below them, a size of 6 × 4 finds nothing, but a fallback of 3 × 2 fits
  // at column 9, row 4.
  for (Size s : {size, fallback}) {
    if (auto at = first_free_position(occupied, s.w, s.h)) {
      return std::optional<Rect>(rect_at(*at, s.w, s.h));
    }
  }
  return std::optional<Rect>();
}

namespace {

// Tries the candidate pages in order, the requested one (if any) first, then
// 0 .. last + 1 without it, until `try_page` answers a place or a failure.
template <class F>
Result<std::optional<WidgetPlace>> first_page_with_room(std::optional<int64_t> first,
                                                        int64_t new_page, F&& try_page) {
  // Joins the page number to the rectangle found there, keeping the three outcomes of try_page
  // apart: failure, no room, place.
  auto attempt = [&](int64_t page) -> Result<std::optional<WidgetPlace>> {
    auto rect = try_page(page);
    if (!rect) return fail(std::move(rect).error());
    if (!*rect) return std::optional<WidgetPlace>();
    return std::optional<WidgetPlace>(WidgetPlace{page, **rect});
  };
  if (first) {
    auto place = attempt(*first);
    // Returns on a failure as well as on a place; only "no room" lets the search continue.
    if (!place || *place) return place;
  }
  for (int64_t page = 0;; ++page) {
    // An empty optional compares unequal to every number, so without a requested page nothing is
    // skipped. With first = 2 and new_page = 3 the order is 2, 0, 1, 3.
    if (page != first) {
      auto place = attempt(page);
      if (!place || *place) return place;
    }
    // Tested after the attempt and before ++page, so new_page itself is tried and page can't
    // overflow even when new_page is the largest int64_t.
    if (page >= new_page) return std::optional<WidgetPlace>();
  }
}

}  // namespace

Result<BoardWidget> WidgetService::add_widget(WidgetKind kind,
                                              const std::optional<std::string>& plugin_id,
                                              std::optional<int64_t> page) {
  Size size;
  Size fallback;
  std::optional<std::string> own_plugin;
  if (kind == WidgetKind::Plugin) {
    if (!plugin_id) return fail(CoreError::invalid_input("a plugin widget needs its plugin's id"));
    auto info = plugins_->lookup(*plugin_id);
    if (!info) return fail(std::move(info).error());
    if (!*info) return fail(CoreError::not_found("plugin", *plugin_id));
    if (!(*info)->usable) return fail(CoreError::invalid_state("this plugin is turned off"));
    size = (*info)->default_size;
    fallback = (*info)->min_size;
    own_plugin = plugin_id;
  } else {
    // The dereference relies on kBuiltinKinds having a row for each kind except Plugin, which the
    // branch above takes. A new built-in kind needs its row there first.
    const BuiltinKind builtin = *builtin_kind(kind);
    auto info = plugins_->lookup(builtin.plugin_id);
    if (!info) return fail(std::move(info).error());
    // Only a record that says the plug-in is not usable refuses the widget; with no record at all
    // the built-in kind is still added.
    if (*info && !(*info)->usable) {
      return fail(CoreError::invalid_state(fmt::format("{} is turned off", builtin.name)));
    }
    size = builtin.default_size;
    fallback = builtin.min_size;
  }

  // Held until the insert is done. Two adds that both searched before either wrote would choose
  // the same free cells.
  std::lock_guard layout(layout_);
  auto last = widgets_->max_page();
  if (!last) return fail(std::move(last).error());
  // The requested page first, clamped to the pages that exist and the new one.
  std::optional<int64_t> first;
  // With last page 1 the range is 0 to 2, so a request for page 5 becomes 2 and one for -3 becomes
  // 0.
  if (page) first = std::clamp<int64_t>(*page, 0, new_page_after(*last));
  auto place = first_page_with_room(first, new_page_after(*last), [&](int64_t p) {
    return load_board_grid(p, size, fallback);
  });
  if (!place) return fail(std::move(place).error());
  // The new page has been tried by now, so this is where a widget ends whose smallest size is
  // larger than the board, such as one 13 columns wide.
  if (!*place) return fail(CoreError::invalid_state("not enough room for this widget"));

  // Read once, so that created_at and updated_at of a new widget are equal.
  const int64_t now = clock_->now_ms();
  BoardWidget widget;
  widget.id = new_ulid();
  widget.kind = kind;
  widget.plugin_id = std::move(own_plugin);
  widget.page = (*place)->page;
  widget.rect = (*place)->rect;
  widget.created_at = now;
  widget.updated_at = now;
  if (auto inserted = widgets_->insert(widget); !inserted) return fail(std::move(inserted).error());
  return widget;
}

Status WidgetService::remove_widget(std::string_view id) {
  // Under the layout lock: the deletion renumbers pages, which must not
  // happen between another operation's page read and its write.
  std::lock_guard layout(layout_);
  auto deleted = widgets_->delete_widget(id, clock_->now_ms());
  if (!deleted) return fail(std::move(deleted).error());
  // The store answers false, not a failure, when it had no such widget to delete; a second removal
  // of the same id ends here.
  if (!*deleted) return fail(widget_not_found(id));
  return Ok{};
}

Result<std::vector<BoardWidget>> WidgetService::move_widget_to_page(std::string_view id,
                                                                    int64_t page) {
  auto widget = require_board_widget(id);
  if (!widget) return fail(std::move(widget).error());
  auto min = minimum_size(*widget);
  if (!min) return fail(std::move(min).error());

  std::lock_guard layout(layout_);
  // Comes before the range checks and writes nothing, so a move to the widget's own page neither
  // compacts it nor changes updated_at.
  if (page == widget->page) return widgets_->list_with_pins();
  if (page < 0) return fail(CoreError::invalid_input("there's no such page"));
  auto last = widgets_->max_page();
  if (!last) return fail(std::move(last).error());
  // One page past the last is allowed, which is how a widget opens a new page; with last page 0,
  // page 1 is accepted and page 2 refused.
  if (page > new_page_after(*last)) return fail(CoreError::invalid_input("there's no such page"));

  // The widget keeps its size if that fits and otherwise shrinks to its minimum: a 6 × 6 tasks
  // widget may arrive as 3 × 2.
  auto rect = load_board_grid(page, Size{widget->rect.w, widget->rect.h}, *min);
  if (!rect) return fail(std::move(rect).error());
  if (!*rect) return fail(CoreError::invalid_state("there's no room on that page"));
  if (auto moved = widgets_->move_to_page(id, page, **rect, clock_->now_ms()); !moved) {
    return fail(std::move(moved).error());
  }
  // Read again because the page left behind may have been emptied and the pages renumbered, so the
  // widget's page can differ from the one asked for.
  return widgets_->list_with_pins();
}

Result<std::vector<BoardWidget>> WidgetService::set_widget_layout(std::string_view id,
                                                                  const Rect& rect) {
  auto widget = require_board_widget(id);
  if (!widget) return fail(std::move(widget).error());
  // Checked before the minimum size, so a rectangle of width 0 is reported as outside the board,
  // not as too small.
  if (!rect_fits(rect)) {
    return fail(CoreError::invalid_input(fmt::format("a widget must stay inside the {}×{} board",
                                                     BOARD_COLS, BOARD_ROWS)));
  }
  auto min = minimum_size(*widget);
  if (!min) return fail(std::move(min).error());
  if (rect.w < min->w || rect.h < min->h) {
    return fail(CoreError::invalid_input(fmt::format("{} widgets need at least {}×{} cells",
                                                     kind_text(widget->kind), min->w, min->h)));
  }

  std::lock_guard layout(layout_);
  auto tiles = widgets_->page_rects(widget->page);
  if (!tiles) return fail(std::move(tiles).error());
  std::vector<Rect> fixed;
  std::vector<MovableWidget> movable;
  for (const PageTile& t : *tiles) {
    // The widget's own old cells are left free for the widgets it pushes, which is what lets two
    // neighbours of one size swap places.
    if (t.id == widget->id) continue;
    if (t.movable) {
      movable.push_back(MovableWidget{t.id, t.rect});
    } else {
      // Tiles that can't be moved are obstacles: a rectangle that covers one is refused.
      fixed.push_back(t.rect);
    }
  }
  // The whole push is worked out in memory before anything is written, so a refusal leaves every
  // row as it was.
  auto placed = make_room(fixed, movable, rect);
  if (!placed) return fail(CoreError::invalid_state("there's no room to make space for that"));

  std::vector<WidgetMove> moves;
  // Only widgets whose cells changed are written, so the others keep their updated_at.
  for (MovableWidget& m : changed_widgets(movable, *placed)) {
    moves.push_back(WidgetMove{std::move(m.id), m.rect});
  }
  // Left out when the rectangle is the current one; if nothing was pushed either, the list stays
  // empty and no write happens.
  if (rect != widget->rect) moves.push_back(WidgetMove{widget->id, rect});
  if (!moves.empty()) {
    if (auto written = widgets_->set_rects(moves, clock_->now_ms()); !written) {
      return fail(std::move(written).error());
    }
  }
  return widgets_->list_with_pins();
}

Result<std::vector<BoardWidget>> WidgetService::return_widget_to_board(std::string_view id) {
  // Reads the widget directly, since require_board_widget would refuse the very widgets this is
  // for, those pinned without a slot.
  auto found = widgets_->get(id);
  if (!found) return fail(std::move(found).error());
  if (!*found) return fail(widget_not_found(id));
  const BoardWidget& widget = **found;
  if (!widget.pin) return widgets_->list_with_pins();

  std::lock_guard layout(layout_);
  // Stays empty for a widget that kept its slot, and then the pin ends without new cells being
  // chosen.
  std::optional<WidgetPlace> place;
  if (!widget.pin->holds_slot) {
    auto found_place = find_widget_place(widget);
    if (!found_place) return fail(std::move(found_place).error());
    place = *found_place;
  }
  if (auto done = widgets_->unpin_and_place(id, place, std::nullopt, clock_->now_ms()); !done) {
    return fail(std::move(done).error());
  }
  return widgets_->list_with_pins();
}

Result<WidgetPlace> WidgetService::find_widget_place(const BoardWidget& widget) {
  auto last = widgets_->max_page();
  if (!last) return fail(std::move(last).error());
  // The stored page may lie beyond the pages that exist now; with last page 1, a widget stored on
  // page 4 is looked up on page 2.
  const int64_t page = std::clamp<int64_t>(widget.page, 0, new_page_after(*last));

  auto tiles = widgets_->page_rects(page);
  if (!tiles) return fail(std::move(tiles).error());
  std::vector<Rect> occupied;
  for (const PageTile& t : *tiles) {
    if (t.id != widget.id) occupied.push_back(t.rect);
  }
  // The bounds are checked as well as the free cells, because a stored rectangle that reaches
  // outside the board must not be restored as it stands.
  if (rect_fits(widget.rect) && rect_is_free(occupied, widget.rect)) {
    return WidgetPlace{page, widget.rect};
  }

  // Looked up only once the old cells have proved unusable, so a failing plug-in lookup does not
  // stop a widget from returning to its own free cells.
  auto min = minimum_size(widget);
  if (!min) return fail(std::move(min).error());
  const Size size{widget.rect.w, widget.rect.h};
  // The old page is searched first at both sizes, so a smaller place there wins over a full-size
  // place elsewhere.
  auto place = first_page_with_room(page, new_page_after(*last), [&](int64_t p) {
    return load_board_grid(p, size, *min);
  });
  if (!place) return fail(std::move(place).error());
  if (!*place) return fail(CoreError::invalid_state("not enough room for this widget"));
  return **place;
}

}  // namespace tobri::core::board
