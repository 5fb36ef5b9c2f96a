// The compact writer: escapes, floating numbers, member order, and that the
// written text reads back to the same value.
#include "core/json/write.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/json/convert.h"
#include "core/json/dump.h"
#include "core/json/parse.h"

namespace tobri::json {
namespace {

// Pins the writer's output to literal texts for escapes, floating numbers and member order, then
// checks it by reading it back and by trying write_within at each limit around the full length.
// One test covers dump instead, for bytes that are not UTF-8.
TEST(Write, EscapesOnlyWhatJsonRequires) {
  const std::string text =
      "q\" b\\ /\n\r\t\b\f\x01\x1f\x7f \xC3\xA9 \xF0\x9F\x98\x80 " + std::string(1, '\0');
  EXPECT_EQ(write(nlohmann::json(text)),
            "\"q\\\" b\\\\ /\\n\\r\\t\\b\\f\\u0001\\u001f\x7f \xC3\xA9 \xF0\x9F\x98\x80 \\u0000\"");
  EXPECT_EQ(write(nlohmann::json("bad \xFF byte")), "\"bad \xEF\xBF\xBD byte\"");
}

TEST(Dump, BytesThatAreNotUtf8BecomeTheReplacementCharacter) {
  // A strict dump throws on these (type_error 316).
  const nlohmann::json value = {{"A\xFF" "B", {"A\xFF" "B", "\xC3"}}};
  EXPECT_THROW((void)value.dump(), nlohmann::json::type_error);
  // \xC3 opens a two-byte character that never ends, and it too becomes one U+FFFD. The literals
  // are split before B because a hex escape would take it as a further digit.
  EXPECT_EQ(dump(value), "{\"A\xEF\xBF\xBD" "B\":[\"A\xEF\xBF\xBD" "B\",\"\xEF\xBF\xBD\"]}");
  const nlohmann::ordered_json ordered = {{"t", "A\xFF" "B"}};
  EXPECT_EQ(dump(ordered, 1), "{\n \"t\": \"A\xEF\xBF\xBD" "B\"\n}");
}

TEST(Write, FloatsKeepAFractionOrExponent) {
  struct Case {
    double value;
    const char* text;
  };
  // The rows sit on both sides of each switch to an exponent: 1e15 is written out but 1e16 is not,
  // and 1e-5 is written out but 1e-6 is not. Negative zero keeps its sign, and NaN and infinity
  // become null because JSON has no text for them.
  const Case cases[] = {
      {1.0, "1.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {100.0, "100.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {123456.789, "123456.789"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.2345e-7, "1.2345e-7"},
      {0.1 + 0.2, "0.30000000000000004"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(write(nlohmann::json(c.value)), c.text) << c.value;
}

TEST(Write, IsCompactAndKeepsMemberOrder) {
  nlohmann::ordered_json o;
  o["zeta"] = 1;
  // 18446744073709551615 is the largest uint64_t, which no signed type of that width holds, and
  // 2.0 must not shrink to 2 among the integers.
  o["alpha"] = nlohmann::ordered_json::array({true, nullptr, -3, 18446744073709551615u, 2.0});
  o["mid"] = nlohmann::ordered_json::object({{"b", "x"}, {"a", nlohmann::ordered_json::object()}});
  o["empty"] = nlohmann::ordered_json::array();
  EXPECT_EQ(write(o),
            R"({"zeta":1,"alpha":[true,null,-3,18446744073709551615,2.0],"mid":{"b":"x","a":{}},"empty":[]})");

  // Byte order puts "A" (0x41) before "a" (0x61), and the key starting with 0xC3 after the ASCII
  // ones.
  const nlohmann::json sorted = {{"zeta", 1}, {"Alpha", 2}, {"\xC3\xA9", 3}, {"alpha", 4}};
  EXPECT_EQ(write(sorted), "{\"Alpha\":2,\"alpha\":4,\"zeta\":1,\"\xC3\xA9\":3}");
}

TEST(Write, ReadsBackToTheSameValue) {
  const nlohmann::json j = nlohmann::json::parse(
      R"({"a":[1.5,-0.0,1e300,3,-4,"\u0000\u00ff\n"],"b":{"c":null,"d":false},"e":1e-300})");
  // parse gives this library's own Value tree, so it has to be converted before it can be compared
  // with j.
  auto back = parse(write(j));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(to_nlohmann(*back), j);
}

// A limit the text fits: the same text; one byte short of it: none, at every
// length a nested value can be cut at.
TEST(Write, WithinALimitGivesTheTextOnlyWhenItFits) {
  const std::vector<nlohmann::ordered_json> values = {
      nlohmann::ordered_json::parse(R"({"z":[1,{"b":"x\"y","a":[]}],"a":{"q":null,"r":[true,2.5,"\u00e9"]},"m":""})"),
      nlohmann::ordered_json::parse(R"([[[]],{},"tail",[1,2,3]])"),
      nlohmann::ordered_json("a lone string"),
      nlohmann::ordered_json(42),
  };
  for (const nlohmann::ordered_json& value : values) {
    const std::string whole = write(value);
    // For the value 42, limits 0 and 1 give none, while 2 and 3 give the text.
    for (std::size_t limit = 0; limit <= whole.size() + 1; ++limit) {
      const std::optional<std::string> within = write_within(value, limit);
      if (limit >= whole.size()) {
        EXPECT_EQ(within, whole) << whole << " within " << limit;
      } else {
        // The walk looks at the length only before each item, so an overrun by the last item or a
        // closing bracket is caught by the size check after the walk.
        EXPECT_EQ(within, std::nullopt) << whole << " within " << limit;
      }
    }
  }
}

}  // namespace
}  // namespace tobri::json
