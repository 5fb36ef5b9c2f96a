// Reading JSON that comes from outside: what is JSON is read as nlohmann
// reads it (member order kept), what is not is refused, and nesting stops at
// the typed reader's limit without touching the stack however deep the text.
// A member name is looked for among the earlier ones a bounded number of
// times, however many members an object has; an envelope that names a
// member twice is refused.
#include "framework/json_input.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json/parse.h"

namespace tobri::fw {
namespace {

std::string arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }
// An object of `count` members "k0", "k1", ...
std::string wide_object(std::size_t count) {
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":0";
  return text + "}";
}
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

TEST(ParseOutsideJsonTest, ANameGivenTwiceKeepsItsFirstPlaceAndItsLastValue) {
  struct Case {
    std::string text;
    std::string read;
  };
  std::string wide_repeat = wide_object(20);
  wide_repeat.insert(wide_repeat.size() - 1, R"(,"k3":[1],"k19":{"x":1},"k3":"last")");
  std::string wide_read = wide_object(20);
  wide_read.replace(wide_read.find(R"("k3":0)"), 6, R"("k3":"last")");
  wide_read.replace(wide_read.find(R"("k19":0)"), 7, R"("k19":{"x":1})");
  const Case cases[] = {
      {R"({"a": 1, "b": 2, "a": 3})", R"({"a":3,"b":2})"},
      {R"({"a": {"x": 1}, "a": [2]})", R"({"a":[2]})"},
      {R"([{"z": 1, "z": {"z": 2, "z": 3}}])", R"([{"z":{"z":3}}])"},
      {wide_repeat, wide_read},  // past the few members that are walked
  };
  for (const auto& c : cases) {
    const auto value = parse_outside_json(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->dump(), c.read) << c.text;
  }
}

TEST(ParseOutsideJsonTest, FindingANameCostsABoundedNumberOfComparisonsPerMember) {
  // Walking every earlier name would take about 50,000 * 50,000 / 2.
  constexpr std::size_t kMembers = 50'000;
  for (const std::string& text : {wide_object(kMembers), "[" + wide_object(kMembers) + "]",
                                  R"({"args": {"call": {"value": )" + wide_object(kMembers) + "}}}"}) {
    const auto read = detail::read_outside_json(text);
    ASSERT_TRUE(read.value);
    EXPECT_LE(read.name_comparisons, 2 * kMembers);
  }
}

TEST(ParseOutsideJsonTest, AnEnvelopeThatNamesAMemberTwiceIsRefused) {
  struct Case {
    std::string text;
    std::optional<EnvelopeFault> fault;
  };
  const Case cases[] = {
      {R"({"cmd": "tasks_list", "cmd": "shell_quit"})", EnvelopeFault::RepeatedKey},
      {R"({"cmd": "x", "args": {}, "args": {}})", EnvelopeFault::RepeatedKey},
      {wide_object(20) + "x", EnvelopeFault::NotJson},
      {R"({"cmd": "x", "args": {"a": 1, "a": 2}})", std::nullopt},
      {R"([{"cmd": 1}, {"cmd": 2}])", std::nullopt},
      {"{", EnvelopeFault::NotJson},
  };
  for (const auto& c : cases) {
    const auto read = parse_outside_envelope(c.text);
    EXPECT_EQ(read ? std::nullopt : std::optional(read.error()), c.fault) << c.text;
  }
  std::string wide = wide_object(20);
  wide.insert(wide.size() - 1, R"(,"k12":1)");
  EXPECT_FALSE(parse_outside_envelope(wide));
  EXPECT_EQ(parse_outside_envelope(R"({"cmd": "x", "args": {"a": 1, "a": 2}})")->dump(),
            R"({"cmd":"x","args":{"a":2}})");
}

TEST(ParseOutsideJsonTest, AnEnvelopeTellsTheNamesGivenTwiceInsideItsArguments) {
  const std::string args = R"({"a":1,"s":{"b":[{"c":1,"c":2}],"d":0,"d":1},"a":2})";
  RepeatedArgs repeated;
  const auto read = parse_outside_envelope(R"({"cmd":"x","args":)" + args + R"(,"argsX":{"e":1,"e":2}})", &repeated);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->dump(), R"({"cmd":"x","args":{"a":2,"s":{"b":[{"c":2}],"d":1}},"argsX":{"e":2}})");
  EXPECT_EQ(repeated.names, (std::vector<json::RepeatedName>{{"/s/b/0", "c"}, {"/s", "d"}, {"", "a"}}));
  // `args` names "a" twice: a name inside the earlier "a" would show under
  // the same pointer as one inside the later, so the text of `args` comes too.
  ASSERT_TRUE(repeated.text);
  EXPECT_EQ(*repeated.text, args);
}

// When the text repeats more names than the reading keeps, wherever they
// are, the names kept may not be those that matter: the text of `args`
// comes with them. Otherwise only the names come.
TEST(ParseOutsideJsonTest, AnEnvelopeGivesTheTextOfItsArgumentsWhenTheNamesKeptCannotSay) {
  std::string many = R"({"n":0)";
  for (std::size_t i = 0; i < json::kRepeatedNamesKept; ++i) many += R"(,"n":0)";
  many += "}";
  const std::string args = R"({"s": {"port": 2000, "port": 3000}})";
  const std::string padded = R"({"pad":)" + many + R"(,"s":{"port":2000,"port":3000}})";
  struct Case {
    std::string text;
    std::optional<std::string> args;  // the text of `args` given with the names
  };
  const std::vector<Case> cases = {
      {R"({"cmd":"x","pad":)" + many + R"(,"args":)" + args + "}", args},
      {R"({"cmd":"x","args":)" + args + R"(,"pad":)" + many + "}", args},
      {R"({"cmd":"x","args":)" + padded + "}", padded},
      {R"({"cmd":"x","args": )" + args + "}", std::nullopt},
      {R"({"cmd":"x","args":{"s":[0e309,{"a":1,"a":2}]}})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    RepeatedArgs repeated;
    ASSERT_TRUE(parse_outside_envelope(c.text, &repeated));
    ASSERT_EQ(repeated.text != nullptr, c.args.has_value());
    if (c.args) {
      EXPECT_EQ(*repeated.text, *c.args);
    } else {
      EXPECT_EQ(repeated.names.size(), 1u);
    }
  }
}

}  // namespace
}  // namespace tobri::fw
