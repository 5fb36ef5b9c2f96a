// The count of what a text becomes once read never falls short of what the
// value read_ordered builds from it holds of the allocator, for the shapes
// whose value is many times the text (empty arrays and objects, short
// strings, many members) and for the plain ones; and it refuses what the
// reader refuses for its syntax or nesting, at any depth, without
// recursing.
#include "core/json/footprint.h"

#include <malloc.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/json/ordered.h"
#include "core/json/parse.h"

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

}  // namespace
}  // namespace tobri::json
