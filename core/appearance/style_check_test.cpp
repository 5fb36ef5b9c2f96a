// The colour rule, the bounds as messages write them, and the two walks over
// a check table.
#include "core/appearance/style_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tobri::core::appearance {
namespace {

// Tests the colour rule, the text of bounds and both table walks on local variables, with no style
// record involved. The tables hold pointers to those locals, so a test runs a walk and then looks
// at the variables to see what was rewritten. The strict walk may lower a colour but must leave
// numbers alone, while the lenient walk may change both.
TEST(NormalizeColor, AcceptsOnlySevenByteHexColoursAndLowersThem) {
  struct Case {
    std::string_view text;
    std::optional<std::string> normal;
  };
  // The refused texts each break one condition or more: a length other than seven bytes, a first
  // byte other than "#", or a later byte that is no hex digit. "abcdef1" has the right length and
  // fails only for want of the "#".
  const Case cases[] = {
      {"#1a2b3c", "#1a2b3c"},
      {"#ABCDEF", "#abcdef"},
      {"#aBc0F9", "#abc0f9"},
      {"#abc", std::nullopt},
      {"abcdef1", std::nullopt},
      {"1a2b3c", std::nullopt},
      {"#abcdefff", std::nullopt},
      {" #abcdef", std::nullopt},
      {"#abcdef ", std::nullopt},
      {"#abcdeg", std::nullopt},
      {"#abcdeG", std::nullopt},
      {"red", std::nullopt},
      {"", std::nullopt},
      {"#\xc3\xa9" "abcd", std::nullopt},  // seven bytes, not ASCII
      {"#ab cd0", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_color(c.text), c.normal) << c.text;
}

TEST(BoundText, WritesTheShortestDecimalWithoutExponentOrTrailingZero) {
  struct Case {
    double bound;
    std::string_view text;
  };
  // The last two bounds, 1e20 and 0.0000001, are ones that general number formatting tends to
  // write with an exponent.
  const Case cases[] = {{120, "120"}, {0.1, "0.1"}, {-1, "-1"},   {360, "360"},        {0.85, "0.85"},
                        {1.25, "1.25"}, {0, "0"},   {1e20, "100000000000000000000"}, {0.0000001, "0.0000001"}};
  for (const Case& c : cases) EXPECT_EQ(bound_text(c.bound), c.text) << c.bound;
}

TEST(CheckTable, TheStrictWalkReportsOnlyTheFirstFailureAndNormalisesColoursBeforeIt) {
  double width = 100;
  // Also out of range, as 10 is below 20, but width fails earlier in the table with 100 below 120,
  // so height must not be reported.
  double height = 10;
  std::string before = "#ABCDEF";
  std::string after = "#FEDCBA";
  const CheckTable table = {ColorCheck{"before", &before, "#000000"}, RangeCheck{"width", 120, 400, &width},
                            RangeCheck{"height", 20, 60, &height}, ColorCheck{"after", &after, "#000000"}};

  EXPECT_EQ(check_table(table), "width must be between 120 and 400");
  EXPECT_EQ(before, "#abcdef");
  EXPECT_EQ(after, "#FEDCBA");  // never reached
  EXPECT_EQ(width, 100);        // the strict walk changes no number

  std::optional<std::string> pending = "earlier failure";
  // The height is still 10 and would fail by itself, so the unchanged message proves that the
  // entry was skipped.
  check_value(pending, RangeCheck{"height", 20, 60, &height});
  EXPECT_EQ(pending, "earlier failure");
}

TEST(CheckTable, RangesIncludeTheirBoundsAndRefuseNaN) {
  struct Case {
    double value;
    bool passes;
  };
  // Both bounds pass, and values half a unit beyond them fail. NaN fails because every ordered
  // comparison with it is false.
  const Case cases[] = {{120, true},
                        {400, true},
                        {119.5, false},
                        {400.5, false},
                        {std::numeric_limits<double>::quiet_NaN(), false},
                        {std::numeric_limits<double>::infinity(), false}};
  for (const Case& c : cases) {
    // A copy is needed because RangeCheck takes a pointer to a non-const double and the case is
    // const.
    double value = c.value;
    std::optional<std::string> pending;
    check_value(pending, RangeCheck{"width", 120, 400, &value});
    EXPECT_EQ(!pending.has_value(), c.passes) << c.value;
  }
}

TEST(CheckTable, TheLenientWalkRepairsEveryEntry) {
  double low = -30;
  double high = 1000;
  double inside = 7;
  std::string upper = "#ABCDEF";
  std::string bad = "red";
  // Unlike the strict walk, this one does not stop at the first bad value: -30 rises to 0, 1000
  // drops to 400, and the colours after them are still repaired.
  clamp_table({RangeCheck{"a", 0, 360, &low}, RangeCheck{"b", 120, 400, &high}, RangeCheck{"c", 0, 16, &inside},
               ColorCheck{"d", &upper, "#000000"}, ColorCheck{"e", &bad, "#f5f5f7"}});
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 400);
  // A value already inside 0 to 16 must come through untouched.
  EXPECT_EQ(inside, 7);
  EXPECT_EQ(upper, "#abcdef");
  EXPECT_EQ(bad, "#f5f5f7");
}

}  // namespace
}  // namespace tobri::core::appearance
