// Window `main`'s shape for each form of the panel page's stage, pixel by
// pixel where the corners are rounded.
#include "desktop/shell/shape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace tobri::desktop {
namespace {

using core::appearance::ResolvedAppearance;

ResolvedAppearance defaults() { return core::appearance::resolve_appearance({}, std::nullopt); }

bool holds(const std::vector<fw::Rect>& shape, int x, int y) {
  return std::any_of(shape.begin(), shape.end(), [&](const fw::Rect& r) {
    return x >= r.x && y >= r.y && x < r.x + static_cast<int>(r.width) && y < r.y + static_cast<int>(r.height);
  });
}

// The smallest box holding every rectangle: left, top, right, bottom (exclusive).
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Box&, const Box&) = default;
};
Box bounds(const std::vector<fw::Rect>& shape) {
  Box b{std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
        std::numeric_limits<int>::min()};
  for (const auto& r : shape) {
    b.left = std::min(b.left, r.x);
    b.top = std::min(b.top, r.y);
    b.right = std::max(b.right, r.x + static_cast<int>(r.width));
    b.bottom = std::max(b.bottom, r.y + static_cast<int>(r.height));
  }
  return b;
}
std::string describe(const Box& b) {
  std::ostringstream out;
  out << "[" << b.left << ", " << b.right << ") x [" << b.top << ", " << b.bottom << ")";
  return out.str();
}

struct Case {
  const char* name;
  bool expanded = false;
  bool slim = false;
  std::optional<std::pair<double, double>> banner;
  Box box;                           // the bounds of the whole shape
  std::vector<std::pair<int, int>> in;   // pixels that show
  std::vector<std::pair<int, int>> out;  // pixels cut away
};

// The default look: window 728 × 384; pill 210 × 32 flush at the top, square
// on top, 14 below, with 10 px shoulders; panel 680 × 360 with radius 26.
TEST(MainWindowShape, EachFormOfTheStageShowsOnlyWhatThePageDraws) {
  const std::vector<Case> cases{
      {"collapsed pill", false, false, std::nullopt, {252, 0, 476, 32},
       {{364, 16}, {259, 0}, {259, 17}, {468, 17}, {273, 31}, {255, 0}, {472, 0}},
       {{258, 20}, {469, 20}, {259, 31}, {468, 31}, {364, 32}, {250, 9}, {478, 9}, {0, 0}, {727, 383}}},
      {"slim line", false, true, std::nullopt, {301, 0, 427, 3},
       {{364, 0}, {364, 2}, {301, 0}, {426, 0}},
       {{364, 3}, {300, 0}, {427, 0}, {301, 2}, {364, 16}, {259, 0}}},
      {"popup with actions", false, false, std::make_pair(340.0, 78.0), {187, 0, 541, 78},
       {{364, 77}, {194, 0}, {194, 50}, {533, 50}, {215, 77}},
       {{193, 50}, {534, 50}, {194, 77}, {533, 77}, {364, 78}, {186, 0}}},
      {"popup over the slim line", false, true, std::make_pair(340.0, 78.0), {187, 0, 541, 78},
       {{364, 77}}, {{364, 78}}},
      {"open panel", true, false, std::nullopt, {17, 0, 711, 360},
       {{24, 0}, {703, 0}, {24, 300}, {364, 359}, {50, 359}, {20, 0}},
       {{23, 100}, {704, 100}, {24, 359}, {703, 359}, {364, 360}, {14, 9}, {713, 9}}},
      {"open panel with a banner left", true, false, std::make_pair(340.0, 78.0), {17, 0, 711, 360}, {{24, 300}}, {}},
      {"a banner that is not a number", false, false,
       std::make_pair(std::numeric_limits<double>::quiet_NaN(), 78.0), {252, 0, 476, 32}, {{364, 16}}, {}},
      {"a banner larger than the window", false, false, std::make_pair(1e9, 1e9), {0, 0, 728, 384},
       {{0, 100}, {727, 100}}, {}},
  };
  const ResolvedAppearance look = defaults();
  ASSERT_EQ(look.layout.windowWidth, 728);
  ASSERT_EQ(look.layout.pillWidth, 210);
  ASSERT_EQ(look.style.shoulders, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelRecord state;
    state.expanded = c.expanded;
    state.slim = c.slim;
    state.banner_size = c.banner;
    const auto shape = main_window_shape(look, state);
    ASSERT_FALSE(shape.empty());
    EXPECT_EQ(bounds(shape), c.box) << describe(bounds(shape));
    for (const auto& r : shape) {
      EXPECT_GT(r.width, 0u);
      EXPECT_GT(r.height, 0u);
      EXPECT_GE(r.x, 0);
      EXPECT_GE(r.y, 0);
      EXPECT_LE(r.x + static_cast<int>(r.width), 728);
      EXPECT_LE(r.y + static_cast<int>(r.height), 384);
    }
    for (const auto& [x, y] : c.in) EXPECT_TRUE(holds(shape, x, y)) << x << ", " << y;
    for (const auto& [x, y] : c.out) EXPECT_FALSE(holds(shape, x, y)) << x << ", " << y;
  }
}

// A floating pill has no shoulders, and radii larger than half its height
// are capped there; rows of one width are one rectangle.
TEST(MainWindowShape, AFloatingPillHasNoShouldersAndItsRadiiAreCapped) {
  ResolvedAppearance look = defaults();
  look.layout.pillOffsetY = 6;
  look.style.radiusTop = 30;
  look.style.radiusBottom = 30;
  const auto shape = main_window_shape(look, PanelRecord{});
  EXPECT_EQ(bounds(shape), (Box{259, 6, 469, 38})) << describe(bounds(shape));
  EXPECT_TRUE(holds(shape, 259, 22));   // the middle row reaches both ends
  EXPECT_TRUE(holds(shape, 468, 22));
  EXPECT_FALSE(holds(shape, 260, 6));   // round on top ...
  EXPECT_FALSE(holds(shape, 260, 37));  // ... and below
  EXPECT_TRUE(holds(shape, 364, 6));
  EXPECT_FALSE(holds(shape, 364, 5));
  EXPECT_LE(shape.size(), 32u);

  // Square corners: one rectangle.
  look.style.radiusTop = 0;
  look.style.radiusBottom = 0;
  const auto square = main_window_shape(look, PanelRecord{});
  ASSERT_EQ(square.size(), 1u);
  EXPECT_EQ(bounds(square), (Box{259, 6, 469, 38}));
}

TEST(MainWindowShape, SameShapeComparesEveryRectangleInOrder) {
  const std::vector<fw::Rect> a{{1, 2, 3, 4}, {5, 6, 7, 8}};
  EXPECT_TRUE(same_shape(a, a));
  EXPECT_FALSE(same_shape(a, {{1, 2, 3, 4}}));
  EXPECT_FALSE(same_shape(a, {{1, 2, 3, 4}, {5, 6, 7, 9}}));
  EXPECT_TRUE(same_shape({}, {}));
}

// A pinned widget's window: its whole size with the tiles' radius on each
// corner; a radius past half the shorter side is held there.
TEST(PinWindowShape, TheWholeWindowWithTheTileRadiusOnEveryCorner) {
  struct PinCase {
    double width, height, radius;
    std::size_t most_rects;
    std::vector<std::pair<int, int>> in;
    std::vector<std::pair<int, int>> out;
  };
  const std::vector<PinCase> cases{
      // The default radius 22 on a 320 × 240 window.
      {320, 240, 22, 45, {{0, 22}, {319, 217}, {160, 0}, {160, 239}, {6, 6}, {313, 233}}, {{0, 0}, {319, 0}, {0, 239}, {319, 239}, {3, 3}, {316, 236}}},
      // Square corners: one rectangle, every corner pixel shows.
      {104, 104, 0, 1, {{0, 0}, {103, 0}, {0, 103}, {103, 103}}, {{104, 0}, {0, 104}}},
      // A radius past half the side: a round window, the middle rows whole.
      {104, 104, 80, 105, {{0, 52}, {103, 51}, {52, 0}, {51, 103}}, {{0, 0}, {10, 10}, {93, 93}}},
      // A size of part pixels rounds to whole ones.
      {150.4, 99.6, 8, 17, {{149, 50}, {75, 99}}, {{150, 50}, {75, 100}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " radius " << c.radius);
    const auto shape = pin_window_shape(c.width, c.height, c.radius);
    ASSERT_FALSE(shape.empty());
    EXPECT_EQ(bounds(shape), (Box{0, 0, static_cast<int>(std::lround(c.width)), static_cast<int>(std::lround(c.height))}))
        << describe(bounds(shape));
    EXPECT_LE(shape.size(), c.most_rects);
    for (const auto& [x, y] : c.in) EXPECT_TRUE(holds(shape, x, y)) << x << ", " << y;
    for (const auto& [x, y] : c.out) EXPECT_FALSE(holds(shape, x, y)) << x << ", " << y;
  }
  EXPECT_TRUE(pin_window_shape(0, 100, 10).empty());
  EXPECT_TRUE(pin_window_shape(std::nan(""), 100, 10).empty());
}

// The stage's spring carries the form from the pill to the panel: the width
// grows without a jump, passes the panel's by at most 2 px, and
// the spring rests exactly on the panel well within a second; a change of
// target on the way starts from where it is, not from the pill.
TEST(StageSpring, FollowsThePagesSpringFromFormToFormAndRestsOnTheTarget) {
  const auto look = defaults();
  const StageForm pill = stage_form(look, PanelRecord{});
  PanelRecord open;
  open.expanded = true;
  const StageForm panel = stage_form(look, open);
  EXPECT_EQ(panel, (StageForm{680, 360, 0, 0, 26, kPanelEarSize}));

  StageSpring spring;
  spring.rest_at(pill);
  EXPECT_TRUE(spring.rests_at(pill));
  EXPECT_FALSE(spring.rests_at(panel));
  EXPECT_FALSE(spring.step(panel, std::chrono::microseconds(999)));  // less than a step: nothing moves
  EXPECT_EQ(spring.form().width, pill.width);

  double last = pill.width;
  double most = 0;
  int frames = 0;
  bool rested = false;
  while (!rested && frames < 200) {
    rested = spring.step(panel, kShapeFrame);
    ++frames;
    const double width = spring.form().width;
    EXPECT_LT(width - last, 150) << "frame " << frames;  // no jump
    most = std::max(most, width);
    last = width;
  }
  ASSERT_TRUE(rested);
  EXPECT_GE(frames * kShapeFrame.count(), 250);  // as long as the page's spring ...
  EXPECT_LE(frames * kShapeFrame.count(), 900);  // ... and no longer
  EXPECT_LE(most, panel.width + 2);  // the page's spring passes it by as little
  EXPECT_TRUE(spring.rests_at(panel));
  EXPECT_EQ(stage_shape(look.layout, spring.form()).size(), main_window_shape(look, open).size());

  // Back towards the pill, then the panel again half way: it turns round
  // from where it is.
  spring.step(pill, std::chrono::milliseconds(80));
  const double turning = spring.form().width;
  EXPECT_LT(turning, panel.width - 50);
  EXPECT_GT(turning, pill.width + 50);
  spring.step(panel, std::chrono::milliseconds(16));
  EXPECT_GT(spring.form().width, pill.width + 40);
  // A long pause ends at rest.
  EXPECT_TRUE(spring.step(panel, std::chrono::seconds(5)));
  EXPECT_TRUE(spring.rests_at(panel));
}

}  // namespace
}  // namespace tobri::desktop
