// Finding a member's value in a text: the last of a name given twice, its
// own bytes without the colon and white space around them, at the top level
// only, and nothing for a text the reader does not take.
#include "core/json/member_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tobri::json {
namespace {

TEST(MemberTextTest, FindsTheLastValueOfTheNameAtTheTopLevel) {
  struct Case {
    std::string text;
    std::optional<std::string> found;
  };
  const std::vector<Case> cases = {
      {R"({"s":{"a":1,"a":2}})", R"({"a":1,"a":2})"},
      {R"({ "s" :  [1, {"s":2}] , "t":0})", R"([1, {"s":2}])"},
      {R"({"s":1,"t":{"s":2},"s":"three"})", R"("three")"},
      {R"({"s":{"x":1},"s":null})", "null"},
      {R"({"t":{"s":1},"u":[{"s":2}]})", std::nullopt},
      {R"([{"s":1}])", std::nullopt},
      {R"("s")", std::nullopt},
      {"\xEF\xBB\xBF{\"s\":-0.5e-3}", "-0.5e-3"},
      {R"({"a":0e309,"s":{"b":1e400}})", std::nullopt},
      {R"({"a":0e309,"s":[0e999,1.5]})", "[0e999,1.5]"},
      {R"({"s":1} x)", std::nullopt},
      {R"({"s":1)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto found = member_text(c.text, "s");
    EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, c.found);
  }
}

}  // namespace
}  // namespace tobri::json
