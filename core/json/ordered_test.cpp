// Reading outside JSON into ordered_json takes the texts nlohmann's own
// reader takes and gives the same value, member order, number kinds and
// repeated names alike: a table of the texts where readers tend to differ,
// then many small texts made by changing bytes of well-formed ones. Names
// made to share std::hash's value are found in time linear in their number.
#include "core/json/ordered.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "core/json/parse.h"
#include "core/json/testing/colliding_names.h"

namespace tobri::json {
namespace {

using Json = nlohmann::ordered_json;

// The same value with the same kind of number everywhere (1 and 1u and 1.0
// compare equal in nlohmann).
bool same(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
      if (x.key() != y.key() || !same(x.value(), y.value())) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_number_float()) {
    const double x = a.get<double>();
    const double y = b.get<double>();
    return x == y && std::signbit(x) == std::signbit(y);
  }
  return a == b;
}

std::string shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Reads `text` both ways and says how they differ, if they do.
::testing::AssertionResult reads_as_nlohmann_does(const std::string& text) {
  const Json expected = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  const OrderedRead read = read_ordered(text);
  if (expected.is_discarded() != !read.value) {
    return ::testing::AssertionFailure() << shown(text) << ": nlohmann " << (expected.is_discarded() ? "refuses" : "reads")
                                         << " it, this reader " << (read.value ? "reads" : "refuses") << " it";
  }
  if (read.value && !same(*read.value, expected)) {
    return ::testing::AssertionFailure() << shown(text) << ": read as " << read.value->dump() << ", nlohmann reads "
                                         << expected.dump();
  }
  return ::testing::AssertionSuccess();
}

const std::vector<std::string>& edge_texts() {
  static const std::vector<std::string> texts = {
      // numbers and their kinds
      "0", "-0", "-0.0", "0.0", "1", "-1", "1.5", "1e2", "1E+2", "1e-2", "-1e-400", "1e-400", "1e400", "-1e400",
      "1.7976931348623157e308", "1.7976931348623159e308", "4.9e-324", "2.4703282292062327e-324",
      "2.4703282292062328e-324", "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295",
      "4294967296", "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
      "18446744073709551615", "18446744073709551616", "123456789012345678901234567890", "0.1", "0.30000000000000004",
      "0e309", "-0.0E999", "0e308", "0.1e309", "0.0000e+99999999999999999999", "-0e-400", "[1,0e309,-0E400,2e3]",
      "{\"a\":0.00e1000,\"b\":\"0e999\"}", "[\"\\\"\",0e999]", "[0e309 1]", "[0e309,1e400]", "[0e309,01]", "0e", "0e309x",
      "01", "-", "+1", ".5", "1.", "1e", "1e+", "-01", "1.0e-0", "[1,-0,2]", "{\"a\":-0}",
      "1" + std::string(400, '0') + "e-400", "17976931348623158" + std::string(292, '0'), "1" + std::string(309, '0'),
      "[0e309,1.5,-2e-400,1e400]", "[0e309,1.5,-2e-400,3]", "[0e309,1.5.5]", "[0e309,123456789012345678901,-7]",
      // strings and escapes
      R"("")", R"("a\"b\\c\/d\b\f\n\r\t")", R"("\u0000")", R"("\u00e9\u20ac")", R"("\ud83d\ude00")",
      R"("\ud83d")", R"("\ude00")", R"("\ud83dx")", R"("\ud83d\u0041")", R"("\ude00\ud83d")", R"("\x")",
      R"("\u12")", R"("\uZZZZ")", "\"\xc3\xa9\"", "\"\xe2\x82\xac\"", "\"\xf0\x9f\x98\x80\"", "\"\xc0\x80\"",
      "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xf5\x80\x80\x80\"", "\"\xc3\"", "\"\x80\"", "\"\x01\"",
      "\"\x7f\"", "\"a\tb\"", std::string("\"a\0b\"", 5), R"({"\ude00":1})", R"({"\u0000":1})",
      // structure, white space, what comes after the value
      "", " ", "null", "true", "false", "nul", "tru", "[]", "{}", "[1,]", "{\"a\":1,}", "{,}", "[,1]", "{\"a\"}",
      "{\"a\" 1}", "{1:1}", "{'a':1}", " [ 1 , 2 ] ", "\t\n\r[]\t\n\r", "\f[]", "[]\v", "[] x", "[][]", "1 2",
      std::string("[]\0", 3), std::string("[] \0x", 5), std::string("\0[]", 3), std::string("[1\0]", 4), "\xef\xbb\xbf[1]", "\xef\xbb[1]",
      "\xef\xbb\xbf", " \xef\xbb\xbf[1]", "\xef\xbb\xbf\xef\xbb\xbf[1]",
      // repeated names keep their first place and their last value
      R"({"b":1,"a":2,"b":3})", R"({"a":{"x":1},"a":[2],"c":0})", R"([{"z":1,"z":{"z":2,"z":3}}])",
      R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k3":"x","k9":9,"k0":{}})",
  };
  return texts;
}

TEST(ReadOrderedTest, TakesWhatNlohmannTakesAndReadsItAlike) {
  for (const std::string& text : edge_texts()) EXPECT_TRUE(reads_as_nlohmann_does(text));
}

TEST(ReadOrderedTest, AgreesWithNlohmannOnManyChangedTexts) {
  // Well-formed seeds with every kind of token; each case changes, inserts or
  // removes a few bytes, drawn from the bytes JSON is made of and a few that
  // break UTF-8.
  const std::vector<std::string> seeds = {
      R"({"a":[1,-2,3.5e1,true,false,null],"b":{"c":"d\u00e9\n","e":[]},"a":0})",
      R"([{"k":"\ud83d\ude00","n":-0,"m":18446744073709551615},[[["x"]]],-9223372036854775808])",
      R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k3":[1e-5]})",
      R"([0e999,-0.0E+400,"0e999",0.5e300])",
      "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"",
  };
  const std::string alphabet = std::string("{}[]:,\"\\/ \t\n-+.eE0123456789abfnrtuxlsd\x80\xbf\xc3\xed\xef\xf0\xff") +
                               std::string(1, '\0');
  std::mt19937 random(20261215);
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  for (int round = 0; round < 40'000; ++round) {
    std::string text = seeds[pick(seeds.size())];
    const std::size_t edits = 1 + pick(3);
    for (std::size_t e = 0; e < edits; ++e) {
      const std::size_t at = pick(text.size() + 1);
      const char c = alphabet[pick(alphabet.size())];
      switch (pick(3)) {
        case 0:
          if (at < text.size()) text[at] = c;
          break;
        case 1:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        default:
          if (at < text.size()) text.erase(at, 1);
      }
    }
    ASSERT_TRUE(reads_as_nlohmann_does(text)) << "round " << round;
  }
}

// Names made to share std::hash's value cost each new name a comparison with
// every earlier one in an index hashed with it: 4,000 of them, about 8
// million. Read here, they cost a few thousand at most, and the object is
// read as nlohmann reads it, repeated names after the many too.
TEST(ReadOrderedTest, NamesGivenTwiceAreToldWithTheirObjectsPointers) {
  struct Case {
    std::string text;
    std::vector<RepeatedName> repeated;
  };
  const std::vector<Case> cases = {
      {R"({"a":{"b":1,"b":2},"c":[0,{"d":0,"d":1}],"e/~":{"f":1,"f":2},"g":1,"g":2})",
       {{"/a", "b"}, {"/c/1", "d"}, {"/e~1~0", "f"}, {"", "g"}}},
      // A later object of the same name takes the earlier one's place.
      {R"({"x":0,"a":{"y":1},"a":{"z":1,"z":2}})", {{"", "a"}, {"/a", "z"}}},
      {R"([{"k":1},{"k":1,"k":1,"k":1}])", {{"/1", "k"}, {"/1", "k"}}},
      {R"({"a":1,"b":{"a":1}})", {}},
  };
  for (const auto& c : cases) {
    const OrderedRead read = read_ordered(c.text);
    ASSERT_TRUE(read.value) << c.text;
    EXPECT_EQ(read.repeated, c.repeated) << c.text;
  }
  // Only the first ones are kept.
  std::string many = "{";
  for (std::size_t i = 0; i <= kRepeatedNamesKept; ++i) many += R"("n":0,)";
  many += R"("n":1})";
  EXPECT_EQ(read_ordered(many).repeated.size(), kRepeatedNamesKept);
}

TEST(ReadOrderedTest, NamesMadeToShareAHashAreFoundInLinearTime) {
  constexpr std::size_t kNames = 4000;
  const std::vector<std::string> names = testing::colliding_names(kNames);
  ASSERT_EQ(std::hash<std::string_view>{}(names.front()), std::hash<std::string_view>{}(names.back()));
  std::string text = "{";
  for (std::size_t i = 0; i < kNames; ++i) text += testing::quoted(names[i]) + ":" + std::to_string(i) + ",";
  // Some names again, with new values, and one of them as an object.
  for (const std::size_t i : {0, 17, 2500, 3999}) text += testing::quoted(names[i]) + ":\"again\",";
  text += testing::quoted(names[5]) + ":{\"deeper\":[1]}}";

  const OrderedRead read = read_ordered(text);
  ASSERT_TRUE(read.value);
  EXPECT_LT(read.name_comparisons, 4 * kNames);
  EXPECT_TRUE(read.repeated_top_key);
  EXPECT_TRUE(reads_as_nlohmann_does(text));
  ASSERT_EQ(read.value->size(), kNames);
  EXPECT_EQ((*read.value)[names[2500]], "again");
  EXPECT_EQ((*read.value)[names[5]], Json::parse(R"({"deeper":[1]})"));
  EXPECT_EQ((*read.value)[names[6]], 6);
}

// Many objects of 60 colliding names each: every object costs a bounded
// number of comparisons before its names are hashed again (against about
// 1,800 each in an index hashed with std::hash alone).
TEST(ReadOrderedTest, ManySmallObjectsOfCollidingNamesStayLinear) {
  const std::vector<std::string> names = testing::colliding_names(60);
  std::string object = "{";
  for (std::size_t i = 0; i < names.size(); ++i) object += (i ? "," : "") + testing::quoted(names[i]) + ":0";
  object += "}";
  constexpr std::size_t kObjects = 500;
  std::string text = "[";
  for (std::size_t i = 0; i < kObjects; ++i) text += (i ? "," : "") + object;
  text += "]";
  const OrderedRead read = read_ordered(text);
  ASSERT_TRUE(read.value);
  EXPECT_LE(read.name_comparisons, kObjects * 200);
  EXPECT_TRUE(reads_as_nlohmann_does(text));
}

}  // namespace
}  // namespace tobri::json
