// The grid rules as tables of pages: overlap, the two position searches and
// the push of make_room, including rectangles far outside any page.
#include "core/board/grid.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace tobri::core::board {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(GridTest, RectFitsOnlyInsideThePageAndNeverWraps) {
  struct Case {
    Rect r;
    bool fits;
  };
  const Case cases[] = {
      {{0, 0, 12, 6}, true},    {{11, 5, 1, 1}, true},   {{10, 0, 3, 2}, false},
      {{0, 4, 1, 3}, false},    {{0, 0, 0, 1}, false},   {{-1, 0, 2, 2}, false},
      {{0, -1, 2, 2}, false},   {{0, 0, 13, 1}, false},  {{1, 0, kMax, 1}, false},
      {{kMax, 0, kMin, 1}, false}, {{kMin, 0, kMax, 6}, false}, {{0, kMax, 1, 2}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rect_fits(c.r), c.fits) << c.r.col << "," << c.r.row << " " << c.r.w << "x" << c.r.h;
  }
}

TEST(GridTest, RectanglesOverlapOnlyWhenTheyShareACell) {
  struct Case {
    Rect a, b;
    bool overlap;
  };
  const Case cases[] = {
      {{0, 0, 2, 2}, {2, 0, 2, 2}, false},  // touching along an edge
      {{0, 0, 2, 2}, {1, 1, 2, 2}, true},
      {{0, 0, 2, 2}, {0, 2, 2, 2}, false},
      {{3, 3, 1, 1}, {0, 0, 12, 6}, true},
      // Far outside a page: the sums would wrap in 64 bits.
      {{kMax, 0, kMax, 1}, {0, 0, 12, 6}, false},
      {{kMin, 0, kMax, 6}, {0, 0, 1, 1}, false},
      {{kMin, 0, kMax, 6}, {-2, 0, 1, 1}, true},
      {{0, 0, 12, 6}, {11, 5, kMax, kMax}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rects_overlap(c.a, c.b), c.overlap);
    EXPECT_EQ(rects_overlap(c.b, c.a), c.overlap);
  }
}

TEST(GridTest, FirstFreePositionScansRowsThenColumns) {
  struct Case {
    std::vector<Rect> occupied;
    int64_t w, h;
    std::optional<Position> expected;
  };
  const Case cases[] = {
      {{}, 12, 6, Position{0, 0}},
      {{}, 1, 1, Position{0, 0}},
      {{{0, 0, 6, 6}}, 6, 3, Position{6, 0}},
      {{{0, 0, 12, 3}}, 6, 3, Position{0, 3}},
      {{{0, 0, 12, 4}}, 6, 3, std::nullopt},
      {{{0, 0, 6, 6}, {6, 0, 6, 3}, {6, 3, 6, 3}}, 2, 2, std::nullopt},
      {{{0, 0, 3, 1}, {0, 0, 3, 1}}, 3, 1, Position{3, 0}},  // duplicates are tolerated
      {{{-5, -5, 6, 6}}, 1, 1, Position{1, 0}},             // so is one sticking out
      {{}, 0, 1, std::nullopt},
      {{}, 13, 1, std::nullopt},
      {{}, kMax, kMax, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_free_position(c.occupied, c.w, c.h), c.expected) << c.w << "x" << c.h;
  }
}

TEST(GridTest, NearestFreePositionPrefersTheFirstScannedOfEquallyNearOnes) {
  // Pages where a 2 x 2 rectangle is free only at the positions given.
  auto page_free_at = [](std::vector<Position> free) {
    std::vector<Rect> occupied;
    for (int64_t row = 0; row < BOARD_ROWS; ++row) {
      for (int64_t col = 0; col < BOARD_COLS; ++col) {
        bool keep = false;
        for (Position p : free) {
          keep |= col >= p.col && col < p.col + 2 && row >= p.row && row < p.row + 2;
        }
        if (!keep) occupied.push_back({col, row, 1, 1});
      }
    }
    return occupied;
  };
  struct Case {
    std::vector<Position> free;
    Position wanted;
    std::optional<Position> expected;
  };
  const Case cases[] = {
      {{{3, 0}, {7, 0}}, {5, 0}, Position{3, 0}},  // both at distance 4
      {{{3, 0}, {5, 2}}, {5, 0}, Position{3, 0}},  // row 0 is scanned before row 2
      {{{0, 0}, {9, 4}}, {9, 3}, Position{9, 4}},
      {{{0, 0}, {10, 4}}, {kMax, kMax}, Position{10, 4}},  // far away: still exact
      {{{0, 4}, {10, 0}}, {kMin, kMax}, Position{0, 4}},
      {{}, {0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nearest_free_position(page_free_at(c.free), 2, 2, c.wanted), c.expected);
  }
}

TEST(GridTest, MakeRoomPushesCoveredWidgetsInRowColumnOrder) {
  struct Case {
    const char* name;
    std::vector<Rect> fixed;
    std::vector<MovableWidget> movable;
    Rect target;
    std::optional<std::vector<MovableWidget>> expected;
  };
  const Case cases[] = {
      {"the whole page leaves no cell for anyone", {}, {{"a", {0, 0, 1, 1}}}, {0, 0, 12, 6},
       std::nullopt},
      {"a fixed rectangle is never pushed", {{4, 0, 2, 2}}, {}, {3, 0, 2, 2}, std::nullopt},
      {"a target off the page", {}, {}, {11, 0, 2, 2}, std::nullopt},
      {"nothing overlapped, nothing moves",
       {},
       {{"a", {0, 0, 3, 2}}, {"b", {6, 0, 3, 2}}},
       {3, 3, 3, 3},
       std::vector<MovableWidget>{{"a", {0, 0, 3, 2}}, {"b", {6, 0, 3, 2}}}},
      // Rows 2 to 5 are taken: the neighbour goes to (0, 0), which ties with
      // (6, 0) and comes first.
      {"two of one size swap",
       {{0, 2, 12, 4}},
       {{"n", {3, 0, 3, 2}}},
       {3, 0, 3, 2},
       std::vector<MovableWidget>{{"n", {0, 0, 3, 2}}}},
      // Only row 0 is open. In input order b would take (6, 0), nearest to
      // both; placed by column, a takes it and b goes on to (4, 0).
      {"placed in row, col order, not input order",
       {{0, 1, 12, 5}},
       {{"b", {10, 0, 2, 1}}, {"a", {8, 0, 2, 1}}},
       {8, 0, 4, 1},
       std::vector<MovableWidget>{{"b", {4, 0, 2, 1}}, {"a", {6, 0, 2, 1}}}},
      {"one that finds no room undoes all",
       {{0, 2, 12, 4}},
       {{"a", {0, 0, 6, 2}}, {"b", {6, 0, 6, 2}}},
       {0, 0, 7, 2},
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(make_room(c.fixed, c.movable, c.target), c.expected) << c.name;
  }
}

TEST(GridTest, TheChangedFilterKeepsOnlyMovedWidgets) {
  const std::vector<MovableWidget> before{{"a", {0, 0, 3, 2}}, {"b", {3, 0, 3, 2}}, {"c", {6, 0, 3, 2}}};
  auto after = make_room({}, before, {3, 0, 3, 2});
  ASSERT_TRUE(after);
  EXPECT_EQ(changed_widgets(before, *after), (std::vector<MovableWidget>{{"b", {3, 2, 3, 2}}}));

  auto untouched = make_room({}, before, {0, 4, 3, 2});
  ASSERT_TRUE(untouched);
  EXPECT_TRUE(changed_widgets(before, *untouched).empty());
}

}  // namespace
}  // namespace tobri::core::board
