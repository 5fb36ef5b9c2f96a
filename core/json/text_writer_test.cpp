// The value-by-value writer gives json::dump's bytes for the same values.
#include "core/json/text_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/json/dump.h"

namespace tobri::json {
namespace {

using Tree = nlohmann::ordered_json;

// Sends the same value down two paths, a sequence of TextWriter calls and json::dump of a prebuilt
// tree, and requires equal bytes, so dump is the reference. One test covers the shapes of value
// and their nesting, one sweeps single bytes and edge integers, and the last checks that a writer
// can be used again after take(). The calls pass no commas or colons: the writer has to place them
// from the order of begin, key, value and end calls.
TEST(TextWriter, WritesTheBytesOfDumpForEachKindOfValue) {
  // The NUL is appended by count because a conversion from a plain literal would stop at it.
  const std::string awkward =
      std::string("q\" b\\ /\n\r\t\b\f\x01\x1f\x7f \xC3\xA9 \xF0\x9F\x98\x80 bad\xFF\xC3 ") + std::string(1, '\0');
  const struct {
    const char* name;
    Tree tree;
    // A lambda without captures converts to this plain function pointer, so the awkward string has
    // to arrive as an argument.
    void (*write)(TextWriter&, const std::string&);
  } cases[] = {
      {"awkward string", Tree(awkward), [](TextWriter& w, const std::string& s) { w.string(s); }},
      {"empty string", Tree(""), [](TextWriter& w, const std::string&) { w.string(""); }},
      {"least integer", Tree(std::numeric_limits<int64_t>::min()),
       [](TextWriter& w, const std::string&) { w.integer(std::numeric_limits<int64_t>::min()); }},
      {"largest unsigned", Tree(std::numeric_limits<uint64_t>::max()),
       [](TextWriter& w, const std::string&) { w.unsigned_integer(std::numeric_limits<uint64_t>::max()); }},
      {"floats", Tree{1.0, 1e16, 1e-5, -0.5},
       [](TextWriter& w, const std::string&) {
         w.begin_array();
         for (double d : {1.0, 1e16, 1e-5, -0.5}) w.number(d);
         w.end_array();
       }},
      {"empty array and object", Tree{Tree::array(), Tree::object()},
       [](TextWriter& w, const std::string&) {
         w.begin_array();
         // The expected text is [[],{}]: the closed inner array must count as an item, or the
         // comma before the object is lost.
         w.begin_array();
         w.end_array();
         w.begin_object();
         w.end_object();
         w.end_array();
       }},
      {"members, nested, with an awkward key",
       Tree{{"a", nullptr}, {"b", true}, {"q\"\xFF", {{"x", false}, {"y", Tree::array({1, -2})}}}, {"z", 3}},
       [](TextWriter& w, const std::string&) {
         w.begin_object();
         w.member("a", std::optional<int64_t>());
         w.member("b", true);
         // The key holds a quote and a byte that is not UTF-8, so keys need the same escaping and
         // replacement as string values.
         w.key("q\"\xFF");
         w.begin_object();
         w.member("x", false);
         w.key("y");
         w.begin_array();
         w.integer(1);
         w.integer(-2);
         w.end_array();
         w.end_object();
         // After the nested object closes, the writer must remember that the outer one already has
         // members, or the comma before "z" is lost.
         w.member("z", std::optional<int64_t>(3));
         w.end_object();
       }},
  };
  for (const auto& c : cases) {
    TextWriter writer;
    c.write(writer, awkward);
    EXPECT_EQ(writer.take(), dump(c.tree)) << c.name;
  }
}

TEST(TextWriter, WritesEveryByteAndEveryIntegerAsDumpDoes) {
  // Each byte alone, between plain text, and at a string's ends: escaped,
  // replaced or copied as dump does it (lowercase \u001f, DEL and '/' as
  // they are, a lone byte of a multi-byte character as U+FFFD).
  for (int b = 0; b < 256; ++b) {
    // Built by count, so b = 0 gives one NUL byte and not an empty string.
    const std::string one(1, static_cast<char>(b));
    for (const std::string& text : {one, "a" + one + "z", one + "plain ASCII, longer than the short ones" + one}) {
      TextWriter writer;
      writer.string(text);
      EXPECT_EQ(writer.take(), dump(Tree(text))) << "byte " << b;
    }
  }
  for (const int64_t n : {int64_t{0}, int64_t{-1}, int64_t{9}, int64_t{10}, int64_t{-1'700'000'000'000},
                          std::numeric_limits<int64_t>::max()}) {
    TextWriter writer;
    writer.integer(n);
    EXPECT_EQ(writer.take(), dump(Tree(n))) << n;
  }
  // 1 << 63 is 9223372036854775808, one above the int64_t maximum, so a detour through a signed
  // type would show.
  for (const uint64_t n : {uint64_t{0}, uint64_t{1} << 63, uint64_t{1'700'000'000'000}}) {
    TextWriter writer;
    writer.unsigned_integer(n);
    EXPECT_EQ(writer.take(), dump(Tree(n))) << n;
  }
}

TEST(TextWriter, StartsAfreshAfterTake) {
  TextWriter writer;
  writer.integer(1);
  EXPECT_EQ(writer.take(), "1");
  // A leftover digit or a pending comma from the first text would show up in front of "x".
  writer.string("x");
  EXPECT_EQ(writer.take(), "\"x\"");
}

}  // namespace
}  // namespace tobri::json
