// The count of what a text becomes once read never falls short of what the
// value read_ordered builds from it holds of the allocator, for the shapes
// whose value is many times the text (empty arrays and objects, short
// strings, many members) and for the plain ones; and it refuses what the
// reader refuses for its syntax or nesting, at any depth, without
// recursing, and for its numbers, which it takes and refuses as both
// readers do.
#include "core/json/footprint.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/json/ordered.h"
#include "core/json/parse.h"
#include "core/json/value.h"

namespace tobri::json {
namespace {

// The bytes the allocator has handed out and not had back.
std::size_t in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

std::string repeated(const std::string& item, std::size_t count, char open = '[', char close = ']') {
  std::string text(1, open);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += item;
  }
  return text + close;
}

std::string members(std::size_t count, const std::string& prefix) {
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ',';
    text += "\"" + prefix + std::to_string(i) + "\":" + std::to_string(i);
  }
  return text + "}";
}

TEST(OrderedFootprintTest, NeverFallsShortOfWhatTheValueHolds) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator is not the one mallinfo2 reads";
#endif
  struct Case {
    std::string name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"empty arrays", repeated("[]", 200'000)},
      {"empty objects", repeated("{}", 200'000)},
      {"small numbers", repeated("1", 200'000)},
      {"nulls and booleans", repeated("null,true,false", 100'000)},
      {"short strings", repeated("\"a\"", 200'000)},
      {"strings past the inline room", repeated("\"" + std::string(40, 's') + "\"", 20'000)},
      {"escaped strings", repeated("\"\\u00e9\\n" + std::string(30, 'e') + "\"", 20'000)},
      {"many short members", members(100'000, "k")},
      {"many long member names", members(50'000, std::string(24, 'n'))},
      {"one long string", "\"" + std::string(1 << 20, 'x') + "\""},
      {"arrays nested to the limit", repeated(std::string(kMaxDepth - 2, '[') + std::string(kMaxDepth - 2, ']'), 2'000)},
      {"objects in arrays", repeated(R"({"a":[1,{"b":"c"}],"d":{}})", 50'000)},
      {"a command envelope", R"({"cmd":"notes_update","args":{"id":"01HZX","body":")" + std::string(100'000, 'b') +
                                 R"("}})"},
      {"a number", "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto counted = ordered_footprint(c.text);
    ASSERT_TRUE(counted.has_value());
    const std::size_t before = in_use();
    const OrderedRead read = read_ordered(c.text);
    const std::size_t held = in_use() - before;
    ASSERT_TRUE(read.value.has_value());
    EXPECT_GE(*counted, held);
    // Not so far above that it would turn away bodies the budget has room for.
    EXPECT_LE(*counted, 4 * held + 4096);
  }
}

TEST(OrderedFootprintTest, EmptyArraysCountManyTimesTheirText) {
  const std::string text = repeated("[]", 100'000);
  EXPECT_GE(*ordered_footprint(text), 20 * text.size());
}

TEST(OrderedFootprintTest, RefusesWhatTheReaderRefusesForItsSyntaxOrNesting) {
  const std::vector<std::string> refused = {
      "",
      "[",
      "[1,]",
      "{\"a\"}",
      "nul",
      "\"\xff\"",
      std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']'),
      std::string(16 * 1024 * 1024, '['),
      repeated("{\"a\":" + std::string(kMaxDepth, '['), 1),
  };
  for (const auto& text : refused) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_FALSE(read_ordered(text).value.has_value());
    EXPECT_FALSE(ordered_footprint(text).has_value());
  }
  // What the reader takes around the value is taken here too.
  for (const std::string& text : std::vector<std::string>{"\xEF\xBB\xBF[1]", " [1] ", std::string("[1]\0x", 5)}) {
    EXPECT_TRUE(read_ordered(text).value.has_value());
    EXPECT_TRUE(ordered_footprint(text).has_value());
  }
}

// A number read by the typed reader, as a double.
double typed_number(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Int: return static_cast<double>(v.as_int());
    case Value::Kind::UInt: return static_cast<double>(v.as_uint());
    case Value::Kind::Float: return v.as_float();
    default: ADD_FAILURE() << "not a number"; return -1;
  }
}

// One table of number texts through the count and both readers: all three
// take the same ones, and the readers read the same value, whether the
// number stands alone, after a zero that makes RapidJSON stop ("0e309",
// which JSON reads as 0: the readers then read the text again), or in a
// command's arguments as the headless bridge receives them.
TEST(OrderedFootprintTest, TakesAndRefusesTheNumbersBothReadersDo) {
  struct Case {
    std::string text;
    std::optional<double> value;  // none: not taken
  };
  const std::string zeros(400, '0');
  const std::optional<double> refused;
  const std::vector<Case> cases = {
      {"0", 0.0}, {"-0", 0.0}, {"-0.0", 0.0}, {"1.5", 1.5}, {"-1e-2", -0.01}, {"1E+2", 100.0},
      // zeros with any exponent
      {"0e309", 0.0}, {"-0e309", 0.0}, {"0E+400", 0.0}, {"0.0e310", 0.0}, {"0.000e99999999999999999999", 0.0},
      // the top of the range, and past it
      {"1e308", 1e308}, {"1.7976931348623157e308", DBL_MAX}, {"1.7976931348623158e308", DBL_MAX},
      {"1.7976931348623159e308", refused}, {"1e309", refused}, {"-1e309", refused}, {"10e308", refused},
      {"1e99999999999999999999", refused}, {"0.1e309", 1e308}, {"0.00001e313", 1e308},
      {"17976931348623158" + std::string(292, '0'), DBL_MAX}, {"2" + std::string(308, '0'), refused},
      // too small reads as zero
      {"1e-400", 0.0}, {"-1e-400", 0.0}, {"2.4703282292062328e-324", 4.9406564584124654e-324},
      {"2.4703282292062327e-324", 0.0}, {"1e-99999999999999999999", 0.0},
      // long integer parts that the exponent brings back into range
      {"1" + zeros + "e-400", 1.0}, {"1" + zeros + ".5e-399", 10.0}, {"1" + zeros, refused},
      // integers past 32 and 64 bits
      {"4294967296", 4294967296.0}, {"18446744073709551615", 18446744073709551615.0},
      {"18446744073709551616", 18446744073709551616.0}, {"-9223372036854775808", -9223372036854775808.0},
      {"-9223372036854775809", -9223372036854775809.0}, {"123456789012345678901234567890", 1.2345678901234568e29},
      // not JSON numbers
      {"01", refused}, {"-01", refused}, {"+1", refused}, {".5", refused}, {"1.", refused}, {"1e", refused},
      {"1e+", refused}, {"-", refused}, {"0e", refused}, {"1.5.5", refused}, {"0e309.5", refused},
      {"0e309e1", refused}, {"NaN", refused}, {"Infinity", refused}, {"-Infinity", refused}, {"0x10", refused},
  };
  for (const auto& c : cases) {
    struct Place {
      std::string text;
      nlohmann::ordered_json::json_pointer ordered;  // where read_ordered puts the number
      std::vector<std::string> typed;        // the member names or item places on the way
    };
    const std::vector<Place> places = {
        {c.text, nlohmann::ordered_json::json_pointer(""), {}},
        {"[0e309, " + c.text + "]", nlohmann::ordered_json::json_pointer("/1"), {"1"}},
        {R"({"cmd":"timer_get","args":{"v":)" + c.text + "}}", nlohmann::ordered_json::json_pointer("/args/v"), {"args", "v"}},
    };
    for (const auto& place : places) {
      SCOPED_TRACE(place.text.substr(0, 60));
      const auto counted = ordered_footprint(place.text);
      const OrderedRead read = read_ordered(place.text);
      const auto typed = parse(place.text);
      EXPECT_EQ(counted.has_value(), c.value.has_value());
      ASSERT_EQ(read.value.has_value(), c.value.has_value());
      ASSERT_EQ(typed.has_value(), c.value.has_value());
      if (!c.value) continue;
      const auto& number = read.value->at(place.ordered);
      EXPECT_EQ(number.get<double>(), *c.value);
      const Value* at = &*typed;
      for (const std::string& step : place.typed) at = at->is_array() ? &at->items()[std::stoul(step)] : at->find(step);
      EXPECT_EQ(typed_number(*at), *c.value);
    }
  }
}

}  // namespace
}  // namespace tobri::json
