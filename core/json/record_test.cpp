// Record and enumeration readers: the order of checks, positions, nesting,
// defaults, unknown and duplicate members, and values from nlohmann::json.
#include "core/json/record.h"

#include <gtest/gtest.h>

#include "core/json/convert.h"
#include "core/json/enumeration.h"

namespace tobri::json {
namespace {

// Both members are required by kSize, so the zeros here only hold the place until the reader fills
// them.
struct Size {
  std::int64_t w = 0;
  std::int64_t h = 0;
};

// min_size is required, while default_size may be absent or null. Both go through the same kSize
// reader, which yields a Size that the field adapts to the optional.
struct Widget {
  std::string entry;
  Size min_size;
  std::optional<Size> default_size;
  bool pill = false;
};

// Three values here and two in Scope, so both list forms of the refusal are met: "expected one of
// `low`, `medium`, `high`" and "expected `widget` or `plugin`".
enum class Budget { Low, Medium, High };
enum class Scope { Widget, Plugin };

// The members cover the kinds of field a record can read: plain, nested, optional, vector, map and
// enumeration. count starts at 0 here but falls back to 7 in kPackage, so a test can tell which
// default was applied.
struct Package {
  std::string id;
  std::uint32_t api_version = 0;
  Widget widget;
  std::vector<Budget> budgets;
  std::optional<std::string> note;
  std::map<std::string, std::string> notes;
  std::int64_t count = 0;
  std::vector<Size> sizes;
  std::string color;
  std::optional<Scope> scope;
};

// Field readers are taken by value, so kWidget and kPackage copy this one during their own
// initialization. It must stay defined above them, since constants in one file that need run-time
// initialization are set up in order of definition.
const auto kSize = record<Size>("Size")
                       .field("w", &Size::w)
                       .field("h", &Size::h)
                       .deny_unknown()
                       .check([](const Size& s) -> std::optional<std::string> {
                         // The limit is inclusive: 10000 passes and 10001 is refused. This runs
                         // only after both members were read, so the error stands at the closing
                         // brace, not at the number that is too large.
                         if (s.w > 10000 || s.h > 10000) return "size too large";
                         return std::nullopt;
                       });

// Without deny_unknown(), extra members of a widget are skipped, though a nested size still
// refuses them. A null "pill" does not fall back to false; it fails as "expected a boolean".
const auto kWidget = record<Widget>("Widget")
                         .field_or("entry", &Widget::entry, "index.html")
                         .field("minSize", &Widget::min_size, kSize)
                         .field("defaultSize", &Widget::default_size, kSize)
                         .field_or("pill", &Widget::pill, false);

// The order of this list is the order in which the refusal message names the values.
const auto kBudget = enumeration<Budget>(
    {{"low", Budget::Low}, {"medium", Budget::Medium}, {"high", Budget::High}});
const auto kScope = enumeration<Scope>({{"widget", Scope::Widget}, {"plugin", Scope::Plugin}});

// A failure of read_string is passed on unchanged, so a number is still refused as a wrong type.
// The length is tested first: "red" has 3 characters, not 7, and is refused before its first
// character matters.
Result<std::string> read_color(const Value& v) {
  auto s = read_string(v);
  if (!s) return s;
  if (s->size() != 7 || (*s)[0] != '#') return unexpected(invalid_value(v, "a #rrggbb color"));
  return s;
}

// Only id, apiVersion and widget are required: the others have a fallback or are optional.
// Declaration order decides which missing field is reported, so moving id below widget would
// change the expected messages. The "#000000" fallback is assigned directly and does not pass
// through read_color.
const auto kPackage = record<Package>("Package")
                       .field("id", &Package::id)
                       .field("apiVersion", &Package::api_version)
                       .field("widget", &Package::widget, kWidget)
                       .field_or("budgets", &Package::budgets, {}, kBudget)
                       .field("note", &Package::note)
                       .field_or("notes", &Package::notes, {})
                       .field_or("count", &Package::count, 7)
                       .field_or("sizes", &Package::sizes, {}, kSize)
                       .field_or("color", &Package::color, "#000000", read_color)
                       .field("scope", &Package::scope, kScope);

// Holds just the required members, down to both sides of minSize, so removing any one of them
// makes the read fail.
constexpr const char* kMinimal = R"({"id":"x","apiVersion":1,"widget":{"minSize":{"w":1,"h":2}}})";

// Reduces a read to one string, so a table row can compare message and position together.
std::string outcome(std::string_view text) {
  auto r = read(text, kPackage);
  return r ? std::string("ok") : r.error().to_string();
}

TEST(Record, ReadsMembersAndFillsDefaults) {
  auto r = read(R"({"id": "p", "apiVersion": 3, "other": {"x": [1, {}]},
    "widget": {"minSize": {"w": 1, "h": 2}, "defaultSize": {"w": 3, "h": 4}, "pill": true},
    "budgets": ["high", {"low": null}], "note": null, "notes": {"b": "2", "a": "1"},
    "sizes": [{"w": 5, "h": 6}], "scope": "plugin"})",
                kPackage);
  // Stops the test on failure, because the lines below dereference the result.
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->id, "p");
  EXPECT_EQ(r->api_version, 3u);
  EXPECT_EQ(r->widget.entry, "index.html");
  EXPECT_EQ(r->widget.min_size.h, 2);
  ASSERT_TRUE(r->widget.default_size);
  EXPECT_EQ(r->widget.default_size->w, 3);
  EXPECT_TRUE(r->widget.pill);
  // The second element was written as {"low": null}, which reads the same as the plain string
  // "low".
  EXPECT_EQ(r->budgets, (std::vector<Budget>{Budget::High, Budget::Low}));
  EXPECT_FALSE(r->note);
  // The text has "b" before "a"; std::map sorts its keys, so "a" comes first.
  EXPECT_EQ(r->notes.begin()->first, "a");
  EXPECT_EQ(r->count, 7);
  ASSERT_EQ(r->sizes.size(), 1u);
  EXPECT_EQ(r->sizes[0].h, 6);
  EXPECT_EQ(r->color, "#000000");
  // An empty optional never equals a value, so this also proves that scope was set.
  EXPECT_EQ(r->scope, Scope::Plugin);

  auto minimal = read(kMinimal, kPackage);
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->widget.default_size);
  EXPECT_FALSE(minimal->scope);
  EXPECT_TRUE(minimal->budgets.empty());
}

// A value's error is placed at its last character: in {"id":5,...} the 5 is column 7, and a
// refused object is reported at its closing brace. A nested record finishes before its parent, so
// a missing `h` is reported although `id` is missing too.
TEST(Record, RefusesInDocumentOrderWithPositions) {
  struct Case {
    const char* text;
    const char* outcome;
  };
  const Case cases[] = {
      {kMinimal, "ok"},
      {"[]", "invalid type: sequence, expected struct Package at line 1 column 2"},
      {"\"Package\"", "invalid type: string \"Package\", expected struct Package at line 1 column 9"},
      // missing fields: checked when the object closes, first in declaration order
      {R"({"apiVersion":1})", "missing field `id` at line 1 column 16"},
      {R"({"id":"x","apiVersion":1})", "missing field `widget` at line 1 column 25"},
      {R"({"widget":{"minSize":{"w":1}}})", "missing field `h` at line 1 column 28"},
      {R"({"id":"x","apiVersion":1,"widget":null})",
       "invalid type: null, expected struct Widget at line 1 column 38"},
      // duplicates, also after a null, at the end of the second key
      {R"({"id":"a","id":"a"})", "duplicate field `id` at line 1 column 14"},
      {R"({"note":null,"note":"n"})", "duplicate field `note` at line 1 column 19"},
      // the first bad member in document order wins
      {R"({"apiVersion":-1,"id":5})", "invalid value: integer `-1`, expected u32 at line 1 column 16"},
      {R"({"id":5,"apiVersion":-1})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"apiVersion":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 17"},
      {R"({"apiVersion":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 24"},
      {R"({"widget":{"minSize":{"w":1,"h":2},"pill":null},"id":5})",
       "invalid type: null, expected a boolean at line 1 column 46"},
      // a nested record that denies unknown members
      {R"({"widget":{"minSize":{"w":1,"d":2}}})",
       "unknown field `d`, expected `w` or `h` at line 1 column 31"},
      {R"({"widget":{"minSize":{"w":1,"h":20000}}})", "size too large at line 1 column 38"},
      // unknown members elsewhere are skipped, but must be well formed
      {R"({"x":[1,{"y":tru}],"id":5})", "expected ident at line 1 column 17"},
      // enumerations
      {R"({"budgets":["low","Low"]})",
       "unknown variant `Low`, expected one of `low`, `medium`, `high` at line 1 column 23"},
      {R"({"budgets":[1]})", "expected value at line 1 column 13"},
      {R"({"budgets":{"low":null}})", "invalid type: map, expected a sequence at line 1 column 23"},
      {R"({"budgets":[{"low":1}]})", "invalid type: integer `1`, expected unit at line 1 column 20"},
      {R"({"budgets":[{"low":null,"high":null}]})",
       "invalid value: map, expected map with a single key at line 1 column 36"},
      {R"({"scope":"global"})", "unknown variant `global`, expected `widget` or `plugin` at line 1 column 17"},
      // a lambda field reader
      {R"({"color":"red"})", "invalid value: string \"red\", expected a #rrggbb color at line 1 column 14"},
      {R"({"sizes":[{"w":1,"h":2},{"w":1,"h":2,"h":3}]})", "duplicate field `h` at line 1 column 40"},
  };
  // The input is streamed after the expectation, since a failure would otherwise not show which
  // row it came from.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.outcome) << c.text;
}

// A syntax fault wins only if reading reaches it before another error. A wrong type at column 8
// beats a broken member after it, but an object cut short is reported as EOF before its missing
// fields are looked for. Trailing characters come last: with `apiVersion` missing, that is the
// error given.
TEST(Record, WeighsSyntaxFaultsByWhereTheyStand) {
  struct Case {
    const char* text;
    const char* outcome;
  };
  const Case cases[] = {
      {R"({"id": 5, "name": })", "invalid type: integer `5`, expected a string at line 1 column 8"},
      {R"({"id": "x", "zzz": [1, })", "expected value at line 1 column 24"},
      {R"({"widget":{"minSize":{"d":)", "unknown field `d`, expected `w` or `h` at line 1 column 25"},
      {R"({"widget":{"minSize":{"w":1)", "EOF while parsing an object at line 1 column 27"},
      {R"({"id":"x")", "EOF while parsing an object at line 1 column 9"},
      {R"({"id":"x","id")", "duplicate field `id` at line 1 column 14"},
      {R"({"budgets":["low", "x)", "EOF while parsing a string at line 1 column 21"},
      {R"({"budgets":[{"low":null)", "EOF while parsing an object at line 1 column 23"},
      {R"({"id":"x","apiVersion":1,"widget":{"minSize":{"w":1,"h":2}}} x)",
       "trailing characters at line 1 column 62"},
      {R"({"id":"x","widget":{"minSize":{"w":1,"h":2}}} x)", "missing field `apiVersion` at line 1 column 45"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.outcome) << c.text;
}

// Here kPackage is called on a converted value instead of text, so the messages carry no line or
// column.
TEST(Record, ReadsValuesFromNlohmannWithoutPositions) {
  auto read_j = [](const nlohmann::json& j) {
    auto r = kPackage(from_nlohmann(j));
    return r ? std::string("ok") : r.error().to_string();
  };
  EXPECT_EQ(read_j(nlohmann::json::parse(R"({"apiVersion":1})")), "missing field `id`");
  // nlohmann::json keeps keys in byte order, so "apiVersion" is read before "id".
  EXPECT_EQ(read_j(nlohmann::json::parse(R"({"id":5,"apiVersion":-1})")),
            "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(read_j(nlohmann::json::parse(R"({"budgets":[1]})")),
            "invalid type: integer `1`, expected string or map");
  EXPECT_EQ(read_j(nlohmann::json::parse(R"({"scope":true})")),
            "invalid type: boolean `true`, expected string or map");
}

TEST(Enumeration, NamesItsValues) {
  EXPECT_EQ(kBudget.name(Budget::Medium), "medium");
  EXPECT_EQ(kBudget.find("high"), Budget::High);
  // Names are matched with their case, so "High" finds nothing.
  EXPECT_FALSE(kBudget.find("High"));
  // A single value makes the third form of the list: just the name, without "one of" or "or".
  auto one = enumeration<Scope>({{"widget", Scope::Widget}});
  auto r = one(Value::string("plugin"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "unknown variant `plugin`, expected `widget`");
}

}  // namespace
}  // namespace tobri::json
