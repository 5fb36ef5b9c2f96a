// Primitive readers, the words for found values, the combinators, the
// nlohmann bridge, and the order of faults when a whole text is read.
#include "core/json/read.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "core/json/convert.h"
#include "core/json/parse.h"

namespace tobri::json {
namespace {

// Runs short JSON texts through the readers and compares the outcome with exact strings, so the
// wording and the line and column of an error are part of what is held fixed. Tables of cases go
// through outcome(), which reads a whole text and flattens the result to "ok" or the error text.
// Where the value itself matters, parsed() or read<T>() supplies it. Values made from
// nlohmann::json cover the path that has no text and so no position.
Value parsed(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  // EXPECT_TRUE does not end the test, so a failed parse goes on with a null value instead of
  // moving out of an error.
  return v ? std::move(v).value() : Value();
}

// "ok" when the reader takes the text, else the fault.
template <class R>
std::string outcome(std::string_view text, const R& reader) {
  // Reading the whole text, not just a parsed value, lets syntax faults and trailing characters
  // show up in the outcome too.
  auto r = read(text, reader);
  return r ? std::string("ok") : r.error().to_string();
}

TEST(Describe, WordsFoundValues) {
  struct Case {
    Value value;
    const char* words;
  };
  // Floats are written without an exponent and with a fraction: 1e21 becomes 22 digits and ".0".
  // Their digits are the shortest that read back to the same double, so 2^64 ends in 2000 and not
  // in 1616. The string that starts with a zero byte needs its explicit length of 7, or it would
  // be empty. C2 85 is the UTF-8 form of the control character U+0085 and is escaped, while é
  // stays as it is.
  const Case cases[] = {
      {Value(), "null"},
      {Value::boolean(true), "boolean `true`"},
      {Value::boolean(false), "boolean `false`"},
      {Value::integer(-1), "integer `-1`"},
      {Value::unsigned_integer(18446744073709551615u), "integer `18446744073709551615`"},
      {Value::floating(1.5), "floating point `1.5`"},
      {Value::floating(100), "floating point `100.0`"},
      {Value::floating(-0.0), "floating point `-0.0`"},
      {Value::floating(1e-7), "floating point `0.0000001`"},
      {Value::floating(1e21), "floating point `1000000000000000000000.0`"},
      {Value::floating(0.1 + 0.2), "floating point `0.30000000000000004`"},
      {Value::floating(18446744073709551616.0), "floating point `18446744073709552000.0`"},
      {Value::string("plain é"), "string \"plain é\""},
      {Value::string("a\"b\\c'"), R"(string "a\"b\\c'")"},
      {Value::string(std::string("\0\t\r\n\x01\x1b\x7f", 7)), R"(string "\0\t\r\n\u{1}\u{1b}\u{7f}")"},
      {Value::string("x\xC2\x85y"), R"(string "x\u{85}y")"},
      {Value::array({Value()}), "sequence"},
      {Value::object({}), "map"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(c.value), c.words);
}

TEST(Describe, ListsExpectedNames) {
  const std::string_view names[] = {"a", "b", "c"};
  // The wording depends on the count, so spans of one and two names are cut from the array before
  // all three are passed.
  EXPECT_EQ(one_of(std::span(names, 1)), "`a`");
  EXPECT_EQ(one_of(std::span(names, 2)), "`a` or `b`");
  EXPECT_EQ(one_of(names), "one of `a`, `b`, `c`");
}

TEST(Primitives, FollowTheTypeRules) {
  struct Case {
    const char* text;
    // A plain function pointer; the lambdas below convert to it because they capture nothing.
    std::string (*read)(std::string_view);
    const char* outcome;
  };
  auto u8 = [](std::string_view t) { return outcome(t, read_u8); };
  auto u32 = [](std::string_view t) { return outcome(t, read_u32); };
  auto u64 = [](std::string_view t) { return outcome(t, read_u64); };
  auto i64 = [](std::string_view t) { return outcome(t, read_i64); };
  auto i32 = [](std::string_view t) { return outcome(t, read_i32); };
  auto f64 = [](std::string_view t) { return outcome(t, read_f64); };
  auto boolean = [](std::string_view t) { return outcome(t, read_bool); };
  auto string = [](std::string_view t) { return outcome(t, read_string); };
  // The column is that of the last byte of the value: " 4294967296" ends at column 11 with its
  // leading space, and "7" at column 3 with its closing quote. An integer beyond 64 bits arrives
  // as a floating number, so 18446744073709551616 is an invalid type for u64, while 256 for u8 is
  // an invalid value. "-0" is floating as well, since no integer keeps the sign of zero.
  const Case cases[] = {
      {"255", u8, "ok"},
      {"256", u8, "invalid value: integer `256`, expected u8 at line 1 column 3"},
      {"-1", u8, "invalid value: integer `-1`, expected u8 at line 1 column 2"},
      {"1.5", u8, "invalid type: floating point `1.5`, expected u8 at line 1 column 3"},
      {"1.0", u8, "invalid type: floating point `1.0`, expected u8 at line 1 column 3"},
      {"\"7\"", u8, "invalid type: string \"7\", expected u8 at line 1 column 3"},
      {"4294967295", u32, "ok"},
      {" 4294967296", u32, "invalid value: integer `4294967296`, expected u32 at line 1 column 11"},
      {"-1", u32, "invalid value: integer `-1`, expected u32 at line 1 column 2"},
      {"null", u32, "invalid type: null, expected u32 at line 1 column 4"},
      {"18446744073709551615", u64, "ok"},
      {"18446744073709551616", u64, "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 20"},
      {"-9223372036854775808", i64, "ok"},
      {"9223372036854775807", i64, "ok"},
      {"9223372036854775808", i64, "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
      {"-9223372036854775809", i64, "invalid type: floating point `-9223372036854776000.0`, expected i64 at line 1 column 20"},
      {"-0", i64, "invalid type: floating point `-0.0`, expected i64 at line 1 column 2"},
      {"1e2", i64, "invalid type: floating point `100.0`, expected i64 at line 1 column 3"},
      {"\"12\"", i64, "invalid type: string \"12\", expected i64 at line 1 column 4"},
      {"-2147483649", i32, "invalid value: integer `-2147483649`, expected i32 at line 1 column 11"},
      {"3", f64, "ok"},
      {"-3", f64, "ok"},
      {"\"3\"", f64, "invalid type: string \"3\", expected f64 at line 1 column 3"},
      {"true", boolean, "ok"},
      {"1", boolean, "invalid type: integer `1`, expected a boolean at line 1 column 1"},
      {"\"true\"", boolean, "invalid type: string \"true\", expected a boolean at line 1 column 6"},
      {"\"\"", string, "ok"},
      {"5", string, "invalid type: integer `5`, expected a string at line 1 column 1"},
      {"[1]", string, "invalid type: sequence, expected a string at line 1 column 3"},
      {"\n {}", string, "invalid type: map, expected a string at line 2 column 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.text), c.outcome) << c.text;
  // The table shows only that a text is taken. These lines check the values, with 3 and -3 going
  // through the unsigned and the signed branch of read_f64.
  EXPECT_EQ(*read_f64(parsed("3")), 3.0);
  EXPECT_EQ(*read_f64(parsed("-3")), -3.0);
  EXPECT_EQ(*read_u64(parsed("18446744073709551615")), 18446744073709551615u);
}

TEST(Primitives, ValuesWithoutTextHaveNoPosition) {
  // No text was parsed, so the error carries no position and its message ends after the expected
  // type.
  const auto r = read_u32(from_nlohmann(nlohmann::json(-1)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "invalid value: integer `-1`, expected u32");
  EXPECT_FALSE(r.error().position);
  // A non-negative number_integer is the same integer as a parsed one.
  EXPECT_EQ(*read_u8(from_nlohmann(nlohmann::json(std::int64_t{7}))), 7);
}

TEST(Combinators, ReadContainersItemByItem) {
  // Reading stops at the second item, and the position is the end of 300, not the end of the
  // array.
  EXPECT_EQ(outcome("[1, 300, 2]", read_as<std::vector<std::uint8_t>>),
            "invalid value: integer `300`, expected u8 at line 1 column 7");
  EXPECT_EQ(outcome("null", read_as<std::vector<std::string>>),
            "invalid type: null, expected a sequence at line 1 column 4");
  EXPECT_EQ(outcome("[]", read_as<std::map<std::string, std::string>>),
            "invalid type: sequence, expected a map at line 1 column 2");
  EXPECT_EQ(outcome(R"({"a": 1})", read_as<std::map<std::string, std::string>>),
            "invalid type: integer `1`, expected a string at line 1 column 7");
  // Anything but null goes to the inner reader, so the message asks for a string and does not
  // mention that null would do.
  EXPECT_EQ(outcome("5", read_as<std::optional<std::string>>),
            "invalid type: integer `5`, expected a string at line 1 column 1");
  // The length is judged after the items are read, at the closing bracket. An extra item is
  // counted but not read.
  EXPECT_EQ(outcome("[1]", read_as<std::array<int, 2>>),
            "invalid length 1, expected an array of length 2 at line 1 column 3");
  EXPECT_EQ(outcome("[1,2,3]", read_as<std::array<int, 2>>),
            "invalid length 3, expected fewer elements in array at line 1 column 7");

  // The second "b" replaces the first, so "3" remains.
  auto map = read<std::map<std::string, std::string>>(R"({"b": "1", "a": "2", "b": "3"})");
  ASSERT_TRUE(map);
  EXPECT_EQ(*map, (std::map<std::string, std::string>{{"a", "2"}, {"b", "3"}}));
  auto none = read<std::optional<std::string>>("null");
  // Two layers are checked: the read succeeded, and the optional it gave is empty.
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  auto pair = read<std::array<int, 2>>("[4, 5]");
  ASSERT_TRUE(pair);
  EXPECT_EQ(*pair, (std::array<int, 2>{4, 5}));
}

TEST(ReadText, ReportsTheFirstFaultInDocumentOrder) {
  const auto bytes = read_as<std::vector<std::uint8_t>>;
  struct Case {
    const char* text;
    const char* outcome;
  };
  // The columns tell which fault was reported: 300 ends at column 7, before the x at column 10 is
  // reached. Text after the value counts only when the value itself was read, so "[1, 256] 3"
  // reports the 256 and "[1, 2] 3" the 3. Trailing spaces are no fault.
  const Case cases[] = {
      // A fault the reader meets before the syntax fault wins.
      {"[1, 300, x", "invalid value: integer `300`, expected u8 at line 1 column 7"},
      {"[1, 2, x", "expected value at line 1 column 8"},
      {"[1, 2", "EOF while parsing a list at line 1 column 5"},
      {"[1, 2] 3", "trailing characters at line 1 column 8"},
      {"[1, 256] 3", "invalid value: integer `256`, expected u8 at line 1 column 7"},
      {"[1, 2]  ", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.text, bytes), c.outcome) << c.text;

  // The wrong type wins over the trailing x. On the next line the string is accepted, so the x at
  // column 5 is reported.
  EXPECT_EQ(outcome("5 x", read_string), "invalid type: integer `5`, expected a string at line 1 column 1");
  EXPECT_EQ(outcome("\"a\" x", read_string), "trailing characters at line 1 column 5");
  // A reader that takes any value still finds the fault inside it.
  EXPECT_EQ(outcome(R"([1, {"a": [)", read_value), "EOF while parsing a list at line 1 column 11");
  // The value of "b" is missing, so the fault lies at the closing brace, column 15. read_json
  // returns it before converting anything.
  EXPECT_EQ(outcome(R"({"a": 1, "b": })", read_json), "expected value at line 1 column 15");
}

TEST(Convert, MovesValuesBothWays) {
  const nlohmann::json j = nlohmann::json::parse(R"({"b": 1, "a": [true, null, 1.5, -2, "s"]})");
  const Value v = from_nlohmann(j);
  // Fatal on a mismatch, as the lines below index into the members.
  ASSERT_EQ(v.members().size(), 2u);
  EXPECT_EQ(v.members()[0].key, "a");  // nlohmann::json keeps keys in byte order
  const auto& items = v.members()[0].value.items();
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].kind(), Value::Kind::Bool);
  EXPECT_EQ(items[1].kind(), Value::Kind::Null);
  EXPECT_EQ(items[2].kind(), Value::Kind::Float);
  EXPECT_EQ(items[3].kind(), Value::Kind::Int);
  EXPECT_EQ(items[4].as_string(), "s");
  // The kind follows the sign: 1 becomes UInt, while -2 above became Int.
  EXPECT_EQ(v.members()[1].value.kind(), Value::Kind::UInt);
  // A converted value has no end position, as it came from no text.
  EXPECT_FALSE(v.end());
  EXPECT_EQ(to_nlohmann(v), j);

  nlohmann::ordered_json o;
  o["z"] = 1;
  o["a"] = 2;
  // ordered_json keeps insertion order and the conversion preserves it, so "z" stays ahead of "a".
  EXPECT_EQ(from_nlohmann(o).members()[0].key, "z");

  // The last of two equal keys wins. The nested braces on the right build an object, because
  // nlohmann::json takes a list of pairs that start with a string as one.
  EXPECT_EQ(to_nlohmann(parsed(R"({"a": 1, "a": 2})")), nlohmann::json({{"a", 2}}));
}

}  // namespace
}  // namespace tobri::json
