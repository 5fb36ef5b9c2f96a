// Setting declarations: reading with "type" anywhere, the canonical written
// form, the equality of JSON values, and the rules for one declaration.
#include "core/plugins/setting_declarations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json/convert.h"
#include "core/json/parse.h"
#include "core/json/write.h"

namespace tobri::core::plugins {
namespace {

// Drives the reader, the writer, the value equality and the rules with tables of JSON text and
// exact expected strings. Lists go in through read_list and come back out through written, while
// check reads a single declaration and then applies the rules to it. Reading and judging are
// tested apart: a list may read well and still hold a declaration that the rules refuse. The last
// test skips JSON and builds specs directly, to reach numbers that the text form cannot deliver.
json::Result<std::vector<SettingSpec>> read_list(std::string_view text) {
  return json::read(text, read_setting_specs);
}

// Writes into a fresh record and takes the member back out, so the expected strings in the tables
// are the bare array without a "settings" wrapper.
std::string written(const std::vector<SettingSpec>& list) {
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  write_settings_field(record, list);
  return json::write(record["settings"]);
}

TEST(SettingSpec, WritesTheCanonicalFormAndReadsItBack) {
  struct Case {
    const char* document;
    const char* written;
  };
  // Only reading and writing are at work here, not the rules, so a maxLength of 0 and an empty
  // options list go through. A null unit or description counts as absent and is dropped, while an
  // empty description stays. In the choice row the member "a" is given twice inside a value and
  // the last one, 2, is kept; that object is plain data, so the duplicate check on declarations
  // does not reach it.
  const Case cases[] = {
      {R"([{"key":"k","label":"L","type":"toggle"}])",
       R"([{"key":"k","label":"L","type":"toggle","default":false}])"},
      // "type" after the kind's members; other kinds' members and unknown ones are dropped
      {R"([{"default":true,"options":[1],"x":{},"label":"L","key":"k","type":"toggle"}])",
       R"([{"key":"k","label":"L","type":"toggle","default":true}])"},
      {R"([{"key":"n","label":"N","type":"number","min":0,"max":10,"default":5,"unit":null,"description":null}])",
       R"([{"key":"n","label":"N","type":"number","min":0.0,"max":10.0,"step":1.0,"default":5.0}])"},
      {R"([{"key":"n","label":"N","description":"","type":"number","min":-1.5,"max":1e3,"step":0.25,"default":-0.0,"unit":"px"}])",
       R"([{"key":"n","label":"N","description":"","type":"number","min":-1.5,"max":1000.0,"step":0.25,"default":-0.0,"unit":"px"}])"},
      {R"([{"key":"t","label":"T","type":"text"}])",
       R"([{"key":"t","label":"T","type":"text","default":"","maxLength":500}])"},
      {R"([{"key":"t","label":"T","type":"text","maxLength":0,"placeholder":"p","default":"d"}])",
       R"([{"key":"t","label":"T","type":"text","default":"d","placeholder":"p","maxLength":0}])"},
      // choice values keep their JSON kind; objects come out in key order
      {R"([{"key":"c","label":"C","type":"choice","default":1.0,"options":[{"label":"one","value":1},)"
       R"({"value":1.0,"label":"float"},{"value":-2,"label":"neg","extra":0},{"value":"s","label":"str"},)"
       R"({"value":{"b":[null,true],"a":1,"a":2},"label":"obj"}]},)"
       R"({"key":"e","label":"E","type":"choice","options":[],"default":null}])",
       R"([{"key":"c","label":"C","type":"choice","options":[{"value":1,"label":"one"},)"
       R"({"value":1.0,"label":"float"},{"value":-2,"label":"neg"},{"value":"s","label":"str"},)"
       R"({"value":{"a":2,"b":[null,true]},"label":"obj"}],"default":1.0},)"
       R"({"key":"e","label":"E","type":"choice","options":[],"default":null}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    auto read = read_list(c.document);
    // An assertion is needed here because the next line dereferences the result; a failure ends
    // the whole test, so later rows are not run.
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(written(*read), c.written);
    // Reading the canonical text must give equal specs, which shows that writing the defaults out
    // changes nothing. Equality alone would not notice a lost sign, since -0.0 equals 0.0 as a
    // double; the text comparison above does.
    auto again = read_list(c.written);
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(*again, *read);
  }
}

// Looks at the fields themselves rather than at written text: the number row leaves out step and
// unit, and the text row leaves out everything but its type. The null checks on get_if come first
// because the lines after them dereference the pointers.
TEST(SettingSpec, ReadsKindsWithTheirDefaults) {
  auto read = read_list(R"([{"key":"n","label":"N","type":"number","min":0,"max":9,"default":3},
                             {"key":"t","label":"T","type":"text"}])");
  ASSERT_TRUE(read) << read.error().to_string();
  const auto* number = std::get_if<NumberSetting>(&(*read)[0].kind);
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->step, 1.0);
  EXPECT_EQ(number->max, 9.0);
  EXPECT_FALSE(number->unit);
  const auto* text = std::get_if<TextSetting>(&(*read)[1].kind);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->max_length, 500u);
  EXPECT_EQ(text->default_value, "");
}

TEST(SettingSpec, RefusesWithTheReadersMessages) {
  struct Case {
    const char* text;
    const char* outcome;
  };
  // The columns are part of the contract. A wrong value is reported at its last character: in the
  // row with "type":0 the digit stands in column 32. A missing member is reported at the closing
  // brace of the object that lacks it, so a declaration without a type gives column 24, and an
  // option without a label gives the end of that option, column 62, not of the declaration. A
  // duplicate is reported at the end of the repeated name, as in column 17 for the second "key".
  const Case cases[] = {
      {R"([["k","L"]])", "invalid type: sequence, expected struct SettingSpec at line 1 column 10"},
      {R"([{"key":"k","label":"L","type":"Toggle"}])",
       "unknown variant `Toggle`, expected one of `toggle`, `choice`, `number`, `text` at line 1 column 39"},
      {R"([{"key":"k","label":"L","type":0}])",
       "invalid type: integer `0`, expected variant identifier at line 1 column 32"},
      {R"([{"key":"k","label":"L"}])", "missing field `type` at line 1 column 24"},
      {R"([{"label":"L","type":"toggle"}])", "missing field `key` at line 1 column 30"},
      {R"([{"key":"k","type":"toggle"}])", "missing field `label` at line 1 column 28"},
      {R"([{"key":"k","key":"k"}])", "duplicate field `key` at line 1 column 17"},
      {R"([{"key":"k","label":"L","type":"toggle","type":"text"}])", "duplicate field `type` at line 1 column 46"},
      {R"([{"key":"k","label":"L","type":"toggle","default":true,"default":2}])",
       "duplicate field `default` at line 1 column 64"},
      {R"([{"key":"k","label":"L","type":"toggle","default":1,"default":true}])",
       "invalid type: integer `1`, expected a boolean at line 1 column 51"},
      {R"([{"key":5}])", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"([{"key":"k","label":"L","description":5}])", "invalid type: integer `5`, expected a string at line 1 column 39"},
      // members are gathered for the kind: a missing key wins over a bad kind
      {R"([{"type":"toggle","default":"yes","label":"L"}])", "missing field `key` at line 1 column 46"},
      {R"([{"key":"k","label":"L","type":"toggle","default":"yes"}])",
       "invalid type: string \"yes\", expected a boolean at line 1 column 55"},
      {R"([{"key":"k","label":"L","type":"choice","default":1}])", "missing field `options` at line 1 column 52"},
      {R"([{"key":"k","label":"L","type":"choice","options":[]}])", "missing field `default` at line 1 column 53"},
      {R"([{"key":"k","label":"L","type":"choice","options":{},"default":1}])",
       "invalid type: map, expected a sequence at line 1 column 52"},
      {R"([{"key":"k","label":"L","type":"choice","options":[{"value":1}],"default":1}])",
       "missing field `label` at line 1 column 62"},
      {R"([{"key":"k","label":"L","type":"choice","options":[{"label":"x"}],"default":1}])",
       "missing field `value` at line 1 column 64"},
      {R"([{"key":"k","label":"L","type":"choice","options":["a"],"default":"a"}])",
       "invalid type: string \"a\", expected struct ChoiceOption at line 1 column 54"},
      {R"([{"key":"k","label":"L","type":"number","max":1,"default":0}])", "missing field `min` at line 1 column 60"},
      {R"([{"key":"k","label":"L","type":"number","min":0,"max":1}])", "missing field `default` at line 1 column 56"},
      {R"([{"key":"k","label":"L","type":"number","min":"0"}])",
       "invalid type: string \"0\", expected f64 at line 1 column 49"},
      {R"([{"key":"k","label":"L","type":"number","min":0,"max":1,"default":0,"unit":2}])",
       "invalid type: integer `2`, expected a string at line 1 column 76"},
      {R"([{"key":"k","label":"L","type":"text","maxLength":10.0}])",
       "invalid type: floating point `10.0`, expected u64 at line 1 column 54"},
      {R"([{"key":"k","label":"L","type":"text","maxLength":-1}])",
       "invalid value: integer `-1`, expected u64 at line 1 column 52"},
      {R"([{"key":"k","label":"L","type":"text","default":null}])",
       "invalid type: null, expected a string at line 1 column 52"},
      // a syntax fault inside a gathered member
      {R"([{"key":"k","label":"L","type":"toggle","default":tru})", "expected ident at line 1 column 54"},
  };
  // Many rows hold more than one fault, so they also pin down which is found first. With a default
  // of true and then 2, the repeat is refused by name before the 2 is judged; with 1 and then
  // true, the wrong type of the first is met before the repeat.
  for (const Case& c : cases) {
    auto r = read_list(c.text);
    // A row that reads without error turns into "ok", which matches none of the outcomes, so an
    // unexpected success fails with a readable difference instead of touching an error that is not
    // there.
    EXPECT_EQ(r ? std::string("ok") : r.error().to_string(), c.outcome) << c.text;
  }
}

// Goes through parsed text first, because the kind of a number depends on how it was written, and
// then through values built in code, where signed and unsigned integers can be chosen directly.
TEST(SameJsonValue, ComparesKindAndValue) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The spelling of a fraction does not matter, so 1.0 equals 1.00, but its presence does, also
  // inside an array: [1,2] differs from [1,2.0]. The row for 0 and -0 relies on -0 arriving as a
  // floating number, since an integer zero would be of the same kind as 0 and compare equal. The
  // two objects with their members swapped are equal because the comparison runs in key order.
  const Case cases[] = {
      {"1", "1", true},         {"1", "1.0", false},       {"1.0", "1.00", true},
      {"-1", "-1", true},       {"-1", "-1.0", false},     {"\"1\"", "1", false},
      {"0", "-0", false},       {"\"a\"", "\"a\"", true},  {"\"a\"", "\"A\"", false},
      {"null", "null", true},   {"true", "true", true},    {"true", "1", false},
      {"[1,2]", "[1,2]", true}, {"[1,2]", "[1,2.0]", false},
      {R"({"a":1,"b":[]})", R"({"b":[],"a":1})", true},   {R"({"a":1})", R"({"a":1.0})", false},
  };
  for (const Case& c : cases) {
    auto a = json::parse(c.a);
    auto b = json::parse(c.b);
    // Both results are dereferenced in the next line, so a row whose text does not parse has to
    // stop the test here.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(same_json_value(json::to_nlohmann(*a), json::to_nlohmann(*b)), c.same)
        << c.a << " vs " << c.b;
  }
  // Built values: a non-negative signed integer is the same kind as an unsigned one.
  EXPECT_TRUE(same_json_value(nlohmann::json(std::int64_t{3}), nlohmann::json(std::uint64_t{3})));
}

// Folds three outcomes into one string, so that the table can hold them side by side: "ok", the
// message of a broken rule, or the reader's error. The "unreadable: " prefix keeps a declaration
// that never reached the rules from being taken for one that they refused.
std::string check(std::string_view declaration) {
  auto read = json::read(declaration, read_setting_spec);
  if (!read) return "unreadable: " + read.error().to_string();
  return check_setting_spec(*read).value_or("ok");
}

TEST(CheckSettingSpec, AppliesTheRulesInOrder) {
  // One character over the limit of 200 for a description.
  const std::string long_text(201, 'x');
  // The declaration is an owning string because some rows are joined together from pieces at run
  // time; a pointer into such a temporary would dangle once the table is built.
  struct Case {
    std::string declaration;
    const char* outcome;
  };
  // Several rows sit right at a limit or one past it: 41 key bytes, 61 label characters, 13 unit
  // characters, a default of exactly 500. Others show that lengths are counted in characters and
  // not in bytes: twelve degree signs take 24 bytes in UTF-8 and still fit the unit, and two
  // accented letters fit a maxLength of 2. A label of plain and ideographic spaces is empty once
  // trimmed. The max of 1e400 is turned away by the reader, so the rule on finite numbers is not
  // reached.
  const Case cases[] = {
      {R"({"key":"Volume_2","label":"Volume","type":"toggle"})", "ok"},
      {R"({"key":"volume-2","label":"Volume","type":"toggle"})",
       "setting key \"volume-2\" must be 1–40 letters, digits or _"},
      {R"({"key":")" + std::string(41, 'k') + R"(","label":"L","type":"toggle"})",
       "setting key \"kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk\" must be 1–40 letters, digits or _"},
      {R"({"key":"","label":"L","type":"toggle"})", "setting key \"\" must be 1–40 letters, digits or _"},
      {R"({"key":"k","label":"  \u3000 ","type":"toggle"})", "setting \"k\" needs a label of 1–60 characters"},
      {R"({"key":"k","label":")" + std::string(61, 'l') + R"(","type":"toggle"})",
       "setting \"k\" needs a label of 1–60 characters"},
      {R"({"key":"k","label":"L","description":")" + long_text + R"(","type":"toggle"})",
       "setting \"k\": \"description\" is over 200 characters"},
      {R"({"key":"k","label":"L","description":"","type":"toggle"})", "ok"},
      // the key is judged before the label
      {R"({"key":"a b","label":"","type":"toggle"})", "setting key \"a b\" must be 1–40 letters, digits or _"},
      // choice
      {R"({"key":"k","label":"L","type":"choice","options":[],"default":1})", "setting \"k\" needs 1–24 options"},
      {R"({"key":"k","label":"L","type":"choice","options":[{"value":1,"label":"a"},{"value":"1","label":"b"}],"default":"1"})",
       "ok"},
      {R"({"key":"k","label":"L","type":"choice","options":[{"value":1,"label":"a"},{"value":1,"label":"b"}],"default":1})",
       "setting \"k\" lists an option twice"},
      {R"({"key":"k","label":"L","type":"choice","options":[{"value":1.0,"label":"a"},{"value":1.00,"label":"b"}],"default":1.0})",
       "setting \"k\" lists an option twice"},
      {R"({"key":"k","label":"L","type":"choice","options":[{"value":true,"label":"a"}],"default":true})",
       "setting \"k\": each option needs a string or number \"value\" and a \"label\""},
      {R"({"key":"k","label":"L","type":"choice","options":[{"value":1,"label":" "}],"default":1})",
       "setting \"k\": each option needs a string or number \"value\" and a \"label\""},
      {R"({"key":"k","label":"L","type":"choice","options":[{"value":1,"label":"a"}],"default":1.0})",
       "setting \"k\": \"default\" must be one of its options"},
      // a bad option after a repeated one: the repeat is reported at the second entry
      {R"({"key":"k","label":"L","type":"choice","options":[{"value":1,"label":"a"},{"value":1,"label":"b"},{"value":null,"label":"c"}],"default":1})",
       "setting \"k\" lists an option twice"},
      // number
      {R"({"key":"k","label":"L","type":"number","min":0,"max":10,"step":0.5,"default":10})", "ok"},
      {R"({"key":"k","label":"L","type":"number","min":0,"max":10,"step":0,"default":1})",
       "setting \"k\" needs min ≤ default ≤ max and a positive step"},
      {R"({"key":"k","label":"L","type":"number","min":0,"max":10,"default":11})",
       "setting \"k\" needs min ≤ default ≤ max and a positive step"},
      {R"({"key":"k","label":"L","type":"number","min":5,"max":4,"default":4})",
       "setting \"k\" needs min ≤ default ≤ max and a positive step"},
      {R"({"key":"k","label":"L","type":"number","min":0,"max":1e400,"default":0})",
       "unreadable: number out of range at line 1 column 58"},
      {R"({"key":"k","label":"L","type":"number","min":0,"max":1,"default":0,"unit":"abcdefghijklm"})",
       "setting \"k\": \"unit\" is over 12 characters"},
      {R"({"key":"k","label":"L","type":"number","min":0,"max":1,"default":0,"unit":"\u00b0\u00b0\u00b0\u00b0\u00b0\u00b0\u00b0\u00b0\u00b0\u00b0\u00b0\u00b0"})",
       "ok"},
      // text
      {R"({"key":"k","label":"L","type":"text","maxLength":500,"default":")" + std::string(500, 'd') + R"("})",
       "ok"},
      {R"({"key":"k","label":"L","type":"text","maxLength":0})", "setting \"k\": \"maxLength\" must be 1–500"},
      {R"({"key":"k","label":"L","type":"text","maxLength":501})", "setting \"k\": \"maxLength\" must be 1–500"},
      {R"({"key":"k","label":"L","type":"text","maxLength":2,"default":"\u00e9\u00e9"})", "ok"},
      {R"({"key":"k","label":"L","type":"text","maxLength":2,"default":"abc"})",
       "setting \"k\": \"default\" is longer than \"maxLength\""},
  };
  // The declaration is printed on failure, since many rows share the same expected message and
  // could not be told apart by it.
  for (const Case& c : cases) EXPECT_EQ(check(c.declaration), c.outcome) << c.declaration;
}

// Covers callers that fill in a SettingSpec in code. JSON has no spelling for infinity or NaN, and
// the reader refuses numbers that are too large, so these values cannot come from a manifest.
TEST(CheckSettingSpec, HoldsForBuiltValuesThatNoReaderMade) {
  // The order 0 ≤ 0 ≤ infinity holds and the step is positive, so this spec is refused by the
  // finite test alone.
  SettingSpec spec{"k", "L", std::nullopt, NumberSetting{0, std::numeric_limits<double>::infinity(), 1, 0, {}}};
  EXPECT_EQ(check_setting_spec(spec), "setting \"k\" needs min ≤ default ≤ max and a positive step");
  // Here the step is NaN while min, default and max are in order. A test written as step <= 0
  // would let it through, because every ordered comparison with NaN is false.
  spec.kind = NumberSetting{0, 1, std::nan(""), 0, {}};
  EXPECT_EQ(check_setting_spec(spec), "setting \"k\" needs min ≤ default ≤ max and a positive step");
}

}  // namespace
}  // namespace tobri::core::plugins
