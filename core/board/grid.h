// The board's geometry: pages of 12 x 6 cells, cell rectangles, and the three
// placement rules (the first free position of a size, the free position
// nearest to a wanted one, and making room for one widget by pushing the
// widgets it covers aside). Pure computation: no storage, no locks, no errors.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tobri::core::board {

// The size of every page, in cells.
inline constexpr int64_t BOARD_COLS = 12;
inline constexpr int64_t BOARD_ROWS = 6;

// A rectangle of whole cells: columns col .. col + w - 1, rows row .. row + h - 1,
// column 0 leftmost and row 0 on top. Any values may be held; rect_fits says
// whether it lies on a page.
struct Rect {
  int64_t col = 0;
  int64_t row = 0;
  int64_t w = 0;
  int64_t h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The top-left cell of a rectangle.
struct Position {
  int64_t col = 0;
  int64_t row = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

inline Rect rect_at(Position at, int64_t w, int64_t h) { return Rect{at.col, at.row, w, h}; }

// w >= 1, h >= 1, col >= 0, row >= 0, col + w <= 12 and row + h <= 6. Never
// overflows: a huge w or col is simply outside.
bool rect_fits(const Rect& r);

// Whether the two share at least one cell; touching along an edge is no
// overlap. Exact for any values, also those far outside a page.
bool rects_overlap(const Rect& a, const Rect& b);

// Whether r overlaps none of the occupied rectangles (duplicates and
// rectangles sticking out of the page are tolerated; only overlap counts).
bool rect_is_free(std::span<const Rect> occupied, const Rect& r);

// The scan order of both searches: rows 0 to 5, and in a row columns 0 to 11,
// visiting only positions where a w x h rectangle lies on the page. A size
// below 1 x 1 or above 12 x 6 visits nothing.

// The first position in scan order where a w x h rectangle is free.
std::optional<Position> first_free_position(std::span<const Rect> occupied, int64_t w, int64_t h);

// Of the free positions, the one with the smallest squared distance to wanted;
// ties go to the one met first in scan order. wanted may lie anywhere.
std::optional<Position> nearest_free_position(std::span<const Rect> occupied, int64_t w,
                                              int64_t h, Position wanted);

// A widget that make_room may push aside.
struct MovableWidget {
  std::string id;
  Rect rect;
  friend bool operator==(const MovableWidget&, const MovableWidget&) = default;
};

// Puts target on a page among fixed rectangles and movable widgets. None when
// target does not fit the page, overlaps a fixed rectangle, or one of the
// widgets it covers finds no free position. Otherwise every movable widget in
// input order: those that overlap target moved, in (row, col) order of their
// old rectangles, each to its nearest free position (its size kept, the
// rectangles placed before it counting as taken); the others unchanged.
std::optional<std::vector<MovableWidget>> make_room(std::span<const Rect> fixed,
                                                    std::span<const MovableWidget> movable,
                                                    const Rect& target);

// Of after (a result of make_room over before), in order, the widgets whose
// rectangle differs from the one they had in before (matched by index).
std::vector<MovableWidget> changed_widgets(std::span<const MovableWidget> before,
                                           std::span<const MovableWidget> after);

}  // namespace tobri::core::board
