// Reading JSON that comes from outside: what is JSON is read as nlohmann
// reads it (member order kept), what is not is refused, and nesting stops at
// the typed reader's limit without touching the stack however deep the text.
#include "framework/json_input.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json/parse.h"

namespace tobri::fw {
namespace {

std::string arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
std::string objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  return text + "1" + std::string(depth, '}');
}

TEST(ParseOutsideJsonTest, ReadsJsonAsItIsAndKeepsMemberOrder) {
  const auto value = parse_outside_json(R"({"z": 1, "a": [true, null, "x", -2, 1.5, {"k": {}}]})");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->dump(), R"({"z":1,"a":[true,null,"x",-2,1.5,{"k":{}}]})");
  EXPECT_EQ(parse_outside_json(" 7 "), Json(7));
}

TEST(ParseOutsideJsonTest, RefusesWhatIsNotOneJsonValue) {
  for (const char* text : {"", "{", R"({"a": 1} x)", "[1,]", "{'a': 1}", "nul", "[1] [2]", "\xff"}) {
    EXPECT_FALSE(parse_outside_json(text)) << text;
  }
}

TEST(ParseOutsideJsonTest, NestingStopsWhereTheTypedReaderStops) {
  const std::size_t limit = json::kMaxDepth;
  struct Case {
    std::string text;
    bool read;
  };
  const Case cases[] = {
      {arrays(limit - 1), true},
      {objects(limit - 1), true},
      {arrays(limit), false},
      {objects(limit), false},
      {"[" + arrays(limit - 1) + ", 1]", false},
      {arrays(100000), false},
      {objects(100000), false},
      // A deep value with a key after it, and a deep text cut short.
      {R"({"args": )" + arrays(100000) + R"(, "cmd": "x"})", false},
      {std::string(100000, '['), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_outside_json(c.text).has_value(), c.read) << c.text.substr(0, 40) << " (" << c.text.size()
                                                              << " bytes)";
    // The typed reader agrees.
    EXPECT_EQ(json::parse(c.text).has_value(), c.read) << c.text.substr(0, 40);
  }
}

}  // namespace
}  // namespace tobri::fw
