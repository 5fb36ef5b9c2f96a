// The placement rules over plain loops: a page has 72 cells, so every search
// visits at most 72 positions. Sums and squares are taken in 128 bits, so
// rectangles read from anywhere never overflow.
#include "core/board/grid.h"

#include <algorithm>

namespace tobri::core::board {
namespace {

using Wide = __int128;
using UWide = unsigned __int128;

// One past the last cell: start + length, exact for any two int64 values.
Wide end_of(int64_t start, int64_t length) { return Wide{start} + Wide{length}; }

// Calls visit(position) in scan order for a w x h rectangle until it answers
// false.
template <class F>
void scan(int64_t w, int64_t h, F&& visit) {
  if (w < 1 || h < 1 || w > BOARD_COLS || h > BOARD_ROWS) return;
  for (int64_t row = 0; row + h <= BOARD_ROWS; ++row) {
    for (int64_t col = 0; col + w <= BOARD_COLS; ++col) {
      if (!visit(Position{col, row})) return;
    }
  }
}

uint64_t distance_1d(int64_t a, int64_t b) {
  // Unsigned arithmetic is defined for every pair.
  return a >= b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
}

// The squared distance of a position on the page to any wanted position. A
// coordinate on the page is 0..11, so each difference is at most 2^63 + 11,
// each square below 2^127 and their sum below 2^128: exact.
UWide squared_distance(Position on_page, Position wanted) {
  const UWide dc = distance_1d(on_page.col, wanted.col);
  const UWide dr = distance_1d(on_page.row, wanted.row);
  return dc * dc + dr * dr;
}

}  // namespace

bool rect_fits(const Rect& r) {
  return r.w >= 1 && r.h >= 1 && r.col >= 0 && r.row >= 0 && r.w <= BOARD_COLS &&
         r.h <= BOARD_ROWS && r.col <= BOARD_COLS - r.w && r.row <= BOARD_ROWS - r.h;
}

bool rects_overlap(const Rect& a, const Rect& b) {
  return a.col < end_of(b.col, b.w) && b.col < end_of(a.col, a.w) && a.row < end_of(b.row, b.h) &&
         b.row < end_of(a.row, a.h);
}

bool rect_is_free(std::span<const Rect> occupied, const Rect& r) {
  return std::none_of(occupied.begin(), occupied.end(),
                      [&](const Rect& taken) { return rects_overlap(taken, r); });
}

std::optional<Position> first_free_position(std::span<const Rect> occupied, int64_t w, int64_t h) {
  std::optional<Position> found;
  scan(w, h, [&](Position at) {
    if (!rect_is_free(occupied, rect_at(at, w, h))) return true;
    found = at;
    return false;
  });
  return found;
}

std::optional<Position> nearest_free_position(std::span<const Rect> occupied, int64_t w,
                                              int64_t h, Position wanted) {
  std::optional<Position> best;
  UWide best_distance = 0;
  scan(w, h, [&](Position at) {
    if (!rect_is_free(occupied, rect_at(at, w, h))) return true;
    const UWide d = squared_distance(at, wanted);
    if (!best || d < best_distance) {  // strictly nearer: the first met wins ties
      best = at;
      best_distance = d;
    }
    return true;
  });
  return best;
}

std::optional<std::vector<MovableWidget>> make_room(std::span<const Rect> fixed,
                                                    std::span<const MovableWidget> movable,
                                                    const Rect& target) {
  if (!rect_fits(target)) return std::nullopt;
  if (!rect_is_free(fixed, target)) return std::nullopt;

  std::vector<Rect> occupied(fixed.begin(), fixed.end());
  occupied.push_back(target);

  std::vector<MovableWidget> result(movable.begin(), movable.end());
  std::vector<std::size_t> pushed;  // indexes into result
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (rects_overlap(result[i].rect, target)) {
      pushed.push_back(i);
    } else {
      occupied.push_back(result[i].rect);
    }
  }
  std::stable_sort(pushed.begin(), pushed.end(), [&](std::size_t a, std::size_t b) {
    const Rect& ra = result[a].rect;
    const Rect& rb = result[b].rect;
    return ra.row != rb.row ? ra.row < rb.row : ra.col < rb.col;
  });

  for (std::size_t i : pushed) {
    Rect& r = result[i].rect;
    const auto at = nearest_free_position(occupied, r.w, r.h, Position{r.col, r.row});
    if (!at) return std::nullopt;
    r = rect_at(*at, r.w, r.h);
    occupied.push_back(r);
  }
  return result;
}

std::vector<MovableWidget> changed_widgets(std::span<const MovableWidget> before,
                                           std::span<const MovableWidget> after) {
  std::vector<MovableWidget> changed;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (i >= before.size() || after[i].rect != before[i].rect) changed.push_back(after[i]);
  }
  return changed;
}

}  // namespace tobri::core::board
