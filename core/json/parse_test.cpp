// Parsing text into the value tree: number kinds, member order, positions,
// depth, white space and the wording and place of every syntax fault.
#include "core/json/parse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace tobri::json {
namespace {

// A refused text only records a failure here and the test goes on with a null Value, so callers
// check kind or size with ASSERT before they use an accessor that depends on it.
Value parsed(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().to_string());
  return v ? std::move(v).value() : Value();
}

// "(parsed)" stands in for a message when the text is accepted, so a text that ought to be refused
// shows up as a plain string mismatch.
std::string fault_of(std::string_view text) {
  auto v = parse(text);
  return v ? std::string("(parsed)") : v.error().to_string();
}

TEST(Parse, KeepsIntegerUnsignedAndFloatingKindsApart) {
  using K = Value::Kind;
  // The two ends of the 64-bit range: the lowest signed value must stay Int, and the highest
  // unsigned one, which no signed integer can hold, must stay UInt instead of turning into a
  // rounded Float.
  const Value i = parsed("-9223372036854775808");
  ASSERT_EQ(i.kind(), K::Int);
  EXPECT_EQ(i.as_int(), std::numeric_limits<std::int64_t>::min());
  const Value u = parsed("18446744073709551615");
  ASSERT_EQ(u.kind(), K::UInt);
  EXPECT_EQ(u.as_uint(), std::numeric_limits<std::uint64_t>::max());

  struct Case {
    const char* text;
    K kind;
    double value;
  };
  // The kind follows from which Builder handler RapidJSON calls. Whole numbers without a sign
  // become UInt, negative ones Int, and a fraction, an exponent or a value outside 64 bits makes a
  // Float. 18446744073709551616 is one past the unsigned maximum and -9223372036854775809 one
  // below the signed minimum, so both fall over to Float. 1e-400 is too small for a double and
  // reads as 0, not as a fault.
  const Case cases[] = {
      {"0", K::UInt, 0},
      {"-1", K::Int, -1},
      {"4294967296", K::UInt, 4294967296.0},
      {"-2147483649", K::Int, -2147483649.0},
      {"1.0", K::Float, 1},
      {"1e2", K::Float, 100},
      {"1E-2", K::Float, 0.01},
      {"18446744073709551616", K::Float, 18446744073709551616.0},
      {"-9223372036854775809", K::Float, -9223372036854775809.0},
      {"100000000000000000000000000000", K::Float, 1e29},
      {"1e-400", K::Float, 0},
  };
  for (const Case& c : cases) {
    const Value v = parsed(c.text);
    ASSERT_EQ(v.kind(), c.kind) << c.text;
    // The accessor has to match the kind, which the ASSERT above has settled. The integers in the
    // table are small enough to convert to double exactly.
    const double got = c.kind == K::Float  ? v.as_float()
                       : c.kind == K::Int ? static_cast<double>(v.as_int())
                                          : static_cast<double>(v.as_uint());
    EXPECT_EQ(got, c.value) << c.text;
  }
}

TEST(Parse, MinusZeroIsAFloatingNumber) {
  // These texts take two routes. "-0" reaches Builder::Int as the integer 0, where the sign would
  // be lost if it were not turned into -0.0 there; the others reach Builder::Double, which
  // converts the token itself.
  for (const char* text : {"-0", "-0.0", "-0e3", "-1e-400"}) {
    const Value v = parsed(text);
    ASSERT_EQ(v.kind(), Value::Kind::Float) << text;
    // The sign bit is tested because -0.0 == 0.0 holds, so comparing values would not notice a
    // lost sign.
    EXPECT_TRUE(std::signbit(v.as_float())) << text;
  }
  EXPECT_EQ(parsed("0").kind(), Value::Kind::UInt);
}

// A zero stays zero whatever its exponent; RapidJSON alone refuses one past
// 308. What follows it is read as before, and faults keep their places.
TEST(Parse, AZeroWithAnyExponentIsZero) {
  // For an exponent too large for RapidJSON, the first reading stops with its "too big" error, and
  // parse_document reads again from a copy of equal length with floating numbers written as zeros.
  // The sign must still come from the original text.
  for (const char* text : {"0e309", "0E+400", "0.000e99999999999999999999", "0e-400", "-0e309", "-0.0E999"}) {
    const Value v = parsed(text);
    ASSERT_EQ(v.kind(), Value::Kind::Float) << text;
    EXPECT_EQ(v.as_float(), 0.0) << text;
    EXPECT_EQ(std::signbit(v.as_float()), text[0] == '-') << text;
  }
  // The leading 0e309 forces the second reading, which must leave its neighbours alone: the string
  // "0e999" is no number and keeps its characters, and 1e3, though zeroed in the copy, takes its
  // value 1000 from the original text. The end of -0e400 stays at column 12, as its six bytes
  // start at column 6.
  const Value v = parsed("{\"a\": [0e309, \"0e999\", 1e3],\n \"b\": -0e400}");
  EXPECT_EQ(v.find("a")->items()[1].as_string(), "0e999");
  EXPECT_EQ(v.find("a")->items()[2].as_float(), 1000.0);
  EXPECT_EQ(v.find("b")->end(), (Position{2, 12}));
  // A fault after it is worded and placed as after any other number of its
  // length.
  for (const char* tail : {" 1e309]", "\n tru]", "\n x]", " 01]", "] 1", " \"\\x\"]", " {\"a\" 1}]"}) {
    // Both prefixes are seven bytes long, so columns agree. The tail " 1e309]" reaches its fault
    // by different routes: after 1e300 RapidJSON itself refuses it, while after 0e309 the copy
    // holds zeros and Builder::Double finds the original token out of range.
    EXPECT_EQ(fault_of(std::string("[0e309,") + tail), fault_of(std::string("[1e300,") + tail)) << tail;
    // Without this check the comparison above would also pass if both texts were accepted.
    EXPECT_NE(fault_of(std::string("[0e309,") + tail), "(parsed)") << tail;
  }
}

TEST(Parse, FloatsAreCorrectlyRounded) {
  // Values on or near a rounding boundary. 9007199254740993.0 lies halfway between two doubles and
  // goes to the even one, 9007199254740992; 2.4703282292062327e-324 is just under half the
  // smallest subnormal and must become 0.
  for (const char* text :
       {"0.1", "2.2250738585072011e-308", "1.7976931348623157e308", "4.9e-324",
        "9007199254740993.0", "0.30000000000000004", "123456789012345678901234567890e-5",
        "1.00000000000000011102230246251565404236316680908203125",
        "7.038531e-26", "2.4703282292062327e-324"}) {
    const Value v = parsed(text);
    // Exact equality is intended: a result one unit off in the last place has to fail.
    EXPECT_EQ(v.as_float(), std::strtod(text, nullptr)) << text;
  }
}

// The tree keeps both members of a repeated name and find returns the first, whereas read_ordered
// keeps one member with the last value. Code moved from one reader to the other would see a
// different "b".
TEST(Parse, KeepsMembersInOrderWithDuplicates) {
  const Value v = parsed(R"({"b":1,"a":2,"b":3})");
  ASSERT_EQ(v.members().size(), 3u);
  EXPECT_EQ(v.members()[0].key, "b");
  EXPECT_EQ(v.members()[1].key, "a");
  EXPECT_EQ(v.members()[2].key, "b");
  EXPECT_EQ(v.members()[2].value.as_uint(), 3u);
  EXPECT_EQ(v.find("b")->as_uint(), 1u);
  EXPECT_EQ(v.find("c"), nullptr);
}

TEST(Parse, RecordsWhereValuesAndKeysStartAndEnd) {
  // Lines count from 1, and a column is the number of bytes before the position on its line. A
  // start therefore lies before the first byte and an end just after the last: 22 occupies bytes
  // 10 and 11 and spans columns 10 to 12.
  const Value v = parsed("{\"a\": [1, 22],\n \"b\": \"x\\\"\"}");
  EXPECT_EQ(v.start(), (Position{1, 0}));
  EXPECT_EQ(v.end(), (Position{2, 12}));
  const Member& a = v.members()[0];
  EXPECT_EQ(a.key_end, (Position{1, 4}));
  EXPECT_EQ(a.value.start(), (Position{1, 6}));
  EXPECT_EQ(a.value.end(), (Position{1, 13}));
  EXPECT_EQ(a.value.items()[1].start(), (Position{1, 10}));
  EXPECT_EQ(a.value.items()[1].end(), (Position{1, 12}));
  const Member& b = v.members()[1];
  EXPECT_EQ(b.key_end, (Position{2, 4}));
  // The start is found by walking back from the closing quote. The quote at column 9 follows a
  // single backslash, so it is escaped and skipped, and the walk ends at column 6.
  EXPECT_EQ(b.value.start(), (Position{2, 6}));
  EXPECT_EQ(b.value.end(), (Position{2, 11}));
  EXPECT_EQ(b.value.as_string(), "x\"");
}

TEST(Parse, StopsAtTheDepthLimit) {
  // One level below the limit: Builder::start refuses a container once the open ones plus the new
  // one reach kMaxDepth, so 127 levels pass and the 128th is refused.
  const std::string ok = std::string(kMaxDepth - 1, '[') + std::string(kMaxDepth - 1, ']');
  EXPECT_TRUE(parse(ok).has_value());
  const std::string deep = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_EQ(fault_of(deep), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (std::size_t i = 0; i < kMaxDepth; ++i) objects += "{\"a\":";
  // Each opening is five bytes, so 127 of them fill 635 columns and the next brace ends at 636.
  // The limit is reported before the missing closing braces are noticed.
  EXPECT_EQ(fault_of(objects), "recursion limit exceeded at line 1 column 636");
  // A reader may name its own depth.
  EXPECT_TRUE(parse(deep, kMaxDepth + 1).has_value());
  const std::string deeper = "[" + deep + "]";
  EXPECT_FALSE(parse(deeper, kMaxDepth + 1).has_value());
}

TEST(Parse, AcceptsOnlyJsonWhiteSpaceAroundTheValue) {
  EXPECT_TRUE(parse(" \t\r\n{}\n\r\t ").has_value());
  struct Case {
    // A std::string, not a character pointer, since one row contains a NUL byte that would
    // otherwise cut the text short.
    std::string text;
    const char* fault;
  };
  // Columns count bytes, and the offending byte is included. A byte order mark before the value
  // and a NUL after it are refused here, though read_ordered accepts both.
  const Case cases[] = {
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"\xC2\xA0{}", "expected value at line 1 column 1"},
      {"{}\xC2\xA0", "trailing characters at line 1 column 3"},
      {"\f{}", "expected value at line 1 column 1"},
      {"{} \f", "trailing characters at line 1 column 4"},
      {"{}\v", "trailing characters at line 1 column 3"},
      {std::string("[1]\0", 4), "trailing characters at line 1 column 4"},
      {"[1,2] x", "trailing characters at line 1 column 7"},
      {"[1,2]\n\n  ]", "trailing characters at line 3 column 3"},
      {"1 2", "trailing characters at line 1 column 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(fault_of(c.text), c.fault) << c.text;
}

TEST(Parse, WordsSyntaxFaultsWithTheirPlace) {
  struct Case {
    std::string text;
    const char* fault;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"x", "expected value at line 1 column 1"},
      {"NaN", "expected value at line 1 column 1"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"[nul1]", "expected ident at line 1 column 5"},
      // numbers
      {"01", "invalid number at line 1 column 2"},
      {"[-01]", "invalid number at line 1 column 4"},
      {"{\"a\":00}", "invalid number at line 1 column 7"},
      {"-", "invalid number at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"[-Infinity]", "invalid number at line 1 column 3"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"[1e+]", "invalid number at line 1 column 5"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1e400]", "number out of range at line 1 column 7"},
      {"1.7976931348623159e308", "number out of range at line 1 column 22"},
      // arrays
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1}", "expected `,` or `]` at line 1 column 3"},
      {"[,1]", "expected value at line 1 column 2"},
      // objects
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected `:` at line 3 column 7"},
      {"[\"\xC3\xA9\" x]", "expected `,` or `]` at line 1 column 7"},
      // strings
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"[\"a\tb\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {std::string("\"a\0b\"", 5), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\u12x4\"", "invalid escape at line 1 column 7"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uD800\\u00G1\"", "invalid escape at line 1 column 13"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"{\"a\\\\\\uD83D\\uDE00\\uDFFF\":1}", "lone leading surrogate in hex escape at line 1 column 23"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"\"a\xC0\xAF\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(fault_of(c.text), c.fault) << c.text;
}

TEST(Parse, ReadsEscapesAndUnicode) {
  EXPECT_EQ(parsed(R"("\"\\\/\b\f\n\r\t\u0041\u00e9\uD83D\uDE00")").as_string(),
            "\"\\/\b\f\n\r\tA\xC3\xA9\xF0\x9F\x98\x80");
  // An escaped NUL is legal and must not end the string, so the expected value is built with its
  // length; a raw NUL inside quotes is a fault.
  EXPECT_EQ(parsed(R"("a\u0000b")").as_string(), std::string("a\0b", 3));
  EXPECT_EQ(parsed("\"\xE2\x82\xAC\"").as_string(), "\xE2\x82\xAC");
}

TEST(Parse, DocumentKeepsWhatCameBeforeASyntaxFault) {
  // Reading stops while "b" still waits for its value, so take_root puts the fault in that member.
  // Had it stopped between members, the object itself would carry the fault.
  const Document doc = parse_document(R"({"a": [1, 2], "b": tru})");
  ASSERT_NE(doc.fault(), nullptr);
  EXPECT_EQ(doc.fault()->to_string(), "expected ident at line 1 column 23");
  const auto& members = doc.root.members();
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].value.items().size(), 2u);
  // The finished array stays free of the fault, which lets a typed reader report an earlier
  // problem of its own first.
  EXPECT_EQ(members[0].value.first_fault(), nullptr);
  EXPECT_EQ(members[1].key, "b");
  EXPECT_EQ(members[1].value.kind(), Value::Kind::Fault);
}

}  // namespace
}  // namespace tobri::json
