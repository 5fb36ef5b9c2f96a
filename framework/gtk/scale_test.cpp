// Physical and logical pixels at whole-number scales.
#include "framework/gtk/scale.h"

#include <gtest/gtest.h>

#include <limits>

namespace tobri::fw::gtk {
namespace {

// Checks the conversions at ordinary values, on both sides of zero and at the limits of their
// types. Coordinates are also converted back, to show that the physical pixel lies within the
// logical one it was given.
TEST(GtkScale, AFactorIsAWholeNumberOfAtLeastOne) {
  EXPECT_EQ(whole_scale(1.0), 1);
  EXPECT_EQ(whole_scale(2.0), 2);
  EXPECT_EQ(whole_scale(0.0), 1);
  EXPECT_EQ(whole_scale(-2.0), 1);
  EXPECT_EQ(whole_scale(std::numeric_limits<double>::quiet_NaN()), 1);
}

TEST(GtkScale, CoordinatesRoundTripAndStayOnTheirSideOfTheOrigin) {
  struct Case {
    int32_t physical;
    int scale;
    int logical;
  };
  for (const Case c : {Case{0, 2, 0}, Case{200, 2, 100}, Case{201, 2, 100}, Case{-1, 2, -1}, Case{-200, 2, -100},
                       Case{-201, 2, -101}, Case{-3, 3, -1}, Case{1920, 1, 1920}}) {
    EXPECT_EQ(logical_coordinate(c.physical, c.scale), c.logical) << c.physical << " at " << c.scale;
    // Back to physical: the logical pixel's first physical pixel.
    EXPECT_LE(physical_coordinate(c.logical, c.scale), c.physical);
    // With the check above, this bounds the logical pixel's span: -201 at 2 gives -101, which
    // covers -202 and -201.
    EXPECT_GT(physical_coordinate(c.logical, c.scale) + c.scale, c.physical);
  }
}

TEST(GtkScale, LengthsRoundToTheNearestAndNeverVanish) {
  EXPECT_EQ(logical_length(640, 2), 320);
  EXPECT_EQ(logical_length(641, 2), 321);
  EXPECT_EQ(logical_length(0, 2), 1);
  EXPECT_EQ(physical_length(320, 2), 640u);
  EXPECT_EQ(physical_length(0, 2), 0u);
  EXPECT_EQ(physical_length(-5, 2), 0u);
  EXPECT_EQ(whole_length(368.4), 368);
  // A half rounds up here, so 368.4 and 368.5 part ways.
  EXPECT_EQ(whole_length(368.5), 369);
  EXPECT_EQ(whole_length(0.2), 1);
}

TEST(GtkScale, HugeValuesSaturate) {
  EXPECT_EQ(physical_coordinate(std::numeric_limits<int>::max(), 2), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(physical_coordinate(std::numeric_limits<int>::min(), 2), std::numeric_limits<int32_t>::min());
  // Factor 4 is needed to overflow: twice the largest int is 4294967294, which still fits in 32
  // unsigned bits.
  EXPECT_EQ(physical_length(std::numeric_limits<int>::max(), 4), std::numeric_limits<uint32_t>::max());
}

}  // namespace
}  // namespace tobri::fw::gtk
