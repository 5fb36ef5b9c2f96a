// Query texts read as form pairs: splitting, "+" as a space, escapes decoded
// where they are whole and kept as written where they are not.
#include "framework/url.h"

#include <gtest/gtest.h>

namespace tobri::fw {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(FormPairsTest, SplitsAndDecodesEachNameAndValue) {
  const struct {
    std::string query;
    Pairs pairs;
  } cases[] = {
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"&&a&=x&b=", {{"a", ""}, {"", "x"}, {"b", ""}}},
      {"k=a=b", {{"k", "a=b"}}},
      {"q=a+b%2B%20c", {{"q", "a b+ c"}}},
      {"%6B%65y=%c3%A9", {{"key", "\xC3\xA9"}}},
      {"q=%zz%4&r=a%&s=%%41", {{"q", "%zz%4"}, {"r", "a%"}, {"s", "%A"}}},
      {"q=%FF%C3", {{"q", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
      {"q=x%00y", {{"q", std::string("x\0y", 3)}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_form_pairs(c.query), c.pairs) << c.query;
}

}  // namespace
}  // namespace tobri::fw
