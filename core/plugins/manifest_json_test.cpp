// The manifest document: what reading keeps and fills in, the written form,
// and the reader's refusals with their exact messages.
#include "core/plugins/manifest_json.h"

#include <gtest/gtest.h>

#include <string>

#include "core/plugins/stat_json.h"

namespace tobri::core::plugins {
namespace {

// The smallest document the reader takes.
constexpr const char* kMinimal =
    R"({"id":"com.example.feeds","name":"Feeds","version":"1.0.0","apiVersion":1,)"
    R"("widget":{"minSize":{"w":2,"h":2},"defaultSize":{"w":4,"h":3}}})";

// kMinimal with `members` added at its end (`members` starts with a comma).
std::string minimal_with(const std::string& members) {
  // kMinimal is only a pointer to constant text, so the edit is made on a copy and each case
  // starts from the same 137 characters.
  std::string text = kMinimal;
  // Index size() - 1 is the final brace, so the addition lands inside the top-level object and
  // after "widget". With 137 characters the insert goes in at index 136, and the first added
  // character, the comma, is column 137 in error messages. Adding a member that kMinimal already
  // has, such as "name", would be refused as a duplicate field.
  text.insert(text.size() - 1, members);
  return text;
}

// Folds success and refusal into one string, so a table can compare either with a single equality.
// A refusal gives the full message with its line and column, which pins the position as well as
// the wording.
std::string outcome(const std::string& text) {
  auto r = read_manifest(text);
  return r ? std::string("ok") : r.error().to_string();
}

// Each document is read, written, compared byte for byte, then read and written again. The table
// also fixes what is left out: "permissions" is written even when empty, and so is "methods"
// inside a service, while empty "uses", "provides", "justifications", "stats" and "settings"
// vanish like the null members do.
TEST(ManifestJson, WritesTheCanonicalFormAndReadsItBack) {
  struct Case {
    const char* name;
    // An owning string, because some documents are put together at run time by minimal_with().
    std::string document;
    std::string written;
  };
  // In the byte order case the keys that extend "a" sort by their second byte: dash is 0x2D, zero
  // is 0x30 and the at sign is 0x40, with "a" itself before them. "B" (0x42) comes before "a"
  // (0x61). The accented key starts with byte 0xC3 and must come last, which holds only if bytes
  // compare as unsigned. In the escapes case the slash loses its backslash, 0x7F is written raw,
  // control characters get lower-case hex, and the surrogate pair becomes four UTF-8 bytes.
  const Case cases[] = {
      {"defaults are written, absent optionals are not", kMinimal,
       R"({"id":"com.example.feeds","name":"Feeds","version":"1.0.0","apiVersion":1,)"
       R"("widget":{"entry":"index.html","minSize":{"w":2,"h":2},"defaultSize":{"w":4,"h":3},)"
       R"("expanded":false,"pill":false},"permissions":[]})"},
      {"members in any order, nulls and unknown members leave no trace",
       R"({"settings":[],"stats":[],"provides":{},"uses":{},"justifications":{},"zzz":{"a":[1,null]},
           "network":null,"background":null,"icon":"img/i.png","description":null,
           "widget":{"pill":true,"defaultSize":{"h":6,"w":12},"expanded":true,"entry":"app/w.html",
                     "minSize":{"h":2,"w":3},"other":1},
           "permissions":["peek","network","network"],"publisher":"Ex","minAppVersion":"0.2.0",
           "apiVersion":2,"version":"2.0.0-beta","name":" Feeds ","id":"com.example.feeds"})",
       R"({"id":"com.example.feeds","name":" Feeds ","version":"2.0.0-beta","apiVersion":2,)"
       R"("minAppVersion":"0.2.0","publisher":"Ex","icon":"img/i.png",)"
       R"("widget":{"entry":"app/w.html","minSize":{"w":3,"h":2},"defaultSize":{"w":12,"h":6},)"
       R"("expanded":true,"pill":true},"permissions":["peek","network","network"]})"},
      {"sections: maps in byte order of their keys, last key wins, lists keep their order",
       minimal_with(
           R"(,"background":{"budget":"high"},"network":{"domains":["b.example.com","a.example.com"]},)"
           R"("uses":{"galdrum.tobri.timer/timer@1":["read"],"galdrum.tobri.tasks/tasks@1":["write","read"],)"
           R"("galdrum.tobri.notes/notes@1":["read","read"],"galdrum.tobri.media/media@1":[],)"
           R"("com.x.y/s@1":["a"],"com.x.y/s@1":["b"]},)"
           R"("provides":{"b@1":{"methods":{"z":"r","A":"r"},"scopes":{"r":{"text":"T"}}},)"
           R"("a@1":{"events":{"e":"s"},"scopes":{"s":{"sensitive":true,"text":"S"},"B":{"text":"b"}},"methods":{}}},)"
           R"("justifications":{"files":"one","files":"two","background":"bg"},)"
           R"("stats":[{"id":"z","label":"Z","unit":"minutes","retention":"forever","extra":[]},)"
           R"({"retention":0,"agg":"max","unit":"seconds","label":"A","id":"a"},)"
           R"({"id":"m","label":"M","unit":"count","retention":4294967295}])"),
       R"({"id":"com.example.feeds","name":"Feeds","version":"1.0.0","apiVersion":1,)"
       R"("widget":{"entry":"index.html","minSize":{"w":2,"h":2},"defaultSize":{"w":4,"h":3},)"
       R"("expanded":false,"pill":false},"permissions":[],)"
       R"("network":{"domains":["b.example.com","a.example.com"]},"background":{"budget":"high"},)"
       R"("uses":{"com.x.y/s@1":["b"],"galdrum.tobri.media/media@1":[],)"
       R"("galdrum.tobri.notes/notes@1":["read","read"],"galdrum.tobri.tasks/tasks@1":["write","read"],)"
       R"("galdrum.tobri.timer/timer@1":["read"]},)"
       R"("provides":{"a@1":{"scopes":{"B":{"text":"b","sensitive":false},"s":{"text":"S","sensitive":true}},)"
       R"("methods":{},"events":{"e":"s"}},)"
       R"("b@1":{"scopes":{"r":{"text":"T","sensitive":false}},"methods":{"A":"r","z":"r"}}},)"
       R"("justifications":{"background":"bg","files":"two"},)"
       R"("stats":[{"id":"z","label":"Z","unit":"minutes","agg":"sum","retention":"forever"},)"
       R"({"id":"a","label":"A","unit":"seconds","agg":"max","retention":0},)"
       R"({"id":"m","label":"M","unit":"count","agg":"sum","retention":4294967295}]})"},
      {"byte order: upper case, dash, digit, at sign, then longer keys after their prefix",
       minimal_with(R"(,"justifications":{"b":"","a@":"","a0":"","a-":"","a":"","B":"","\u00e9":""})"),
       R"({"id":"com.example.feeds","name":"Feeds","version":"1.0.0","apiVersion":1,)"
       R"("widget":{"entry":"index.html","minSize":{"w":2,"h":2},"defaultSize":{"w":4,"h":3},)"
       R"("expanded":false,"pill":false},"permissions":[],)"
       "\"justifications\":{\"B\":\"\",\"a\":\"\",\"a-\":\"\",\"a0\":\"\",\"a@\":\"\",\"b\":\"\","
       "\"\xC3\xA9\":\"\"}}"},
      {"strings are escaped only where JSON requires it",
       R"({"id":"com.example.feeds","name":"q\" b\\ \/ \t\n\r\b\f \u0001\u001F\u007f \u00e9 \ud83d\ude00",)"
       R"("version":"1.0.0","apiVersion":1,"widget":{"minSize":{"w":2,"h":2},"defaultSize":{"w":4,"h":3}}})",
       "{\"id\":\"com.example.feeds\",\"name\":\"q\\\" b\\\\ / \\t\\n\\r\\b\\f \\u0001\\u001f\x7f "
       "\xC3\xA9 \xF0\x9F\x98\x80\",\"version\":\"1.0.0\",\"apiVersion\":1,"
       R"("widget":{"entry":"index.html","minSize":{"w":2,"h":2},"defaultSize":{"w":4,"h":3},)"
       R"("expanded":false,"pill":false},"permissions":[]})"},
  };
  for (const Case& c : cases) {
    // The failure messages below do not say which document was in use; the trace adds the case's
    // name to them.
    SCOPED_TRACE(c.name);
    auto read = read_manifest(c.document);
    // The fatal form is needed because the next lines dereference the result. It leaves the whole
    // test, so later cases do not run after a document that fails to read.
    ASSERT_TRUE(read) << read.error().to_string();
    const std::string written = write_manifest(*read);
    EXPECT_EQ(written, c.written);
    // From here the written text is the input. Comparing text alone would not show that the reader
    // accepts its own written form, with the defaults spelled out.
    auto again = read_manifest(written);
    ASSERT_TRUE(again) << again.error().to_string();
    // Equal manifests mean that writing lost nothing the struct holds, including repeated list
    // entries such as the two "network" permissions.
    EXPECT_EQ(*again, *read);
    // The written form is a fixed point: a second pass changes no byte, so a manifest stored and
    // rewritten stays the same text.
    EXPECT_EQ(write_manifest(*again), written);
  }
}

// Looks at the struct itself. The round trip above would still pass if a value were read into the
// wrong member and written back from there; these checks would not.
TEST(ManifestJson, HoldsWhatTheDocumentSaid) {
  // Two spots are deliberate: "b/x@1" is given before "a/x@1" to show the map's sorting, and the
  // stat leaves out "agg" and "retention" to show their defaults.
  auto m = read_manifest(minimal_with(
      R"(,"permissions":["files","network"],"uses":{"b/x@1":["s","s"],"a/x@1":["t"]},)"
      R"("background":{"budget":"medium"},"stats":[{"id":"s","label":"S","unit":"count"}])"));
  ASSERT_TRUE(m) << m.error().to_string();
  EXPECT_EQ(m->api_version, 1u);
  // kMinimal gives no entry, so this is the default filled in while reading; the struct holds it,
  // not just the written form.
  EXPECT_EQ(m->widget.entry, "index.html");
  EXPECT_EQ(m->widget.default_size, (Size{4, 3}));
  // A list keeps the document's order and is not sorted or put in enum order: Files comes first
  // although Network has the lower enum value.
  EXPECT_EQ(m->permissions, (std::vector<Permission>{Permission::Files, Permission::Network}));
  ASSERT_EQ(m->uses.size(), 2u);
  // The document names "b/x@1" first, so finding "a/x@1" at the front shows that the order comes
  // from the keys.
  EXPECT_EQ(m->uses.begin()->first, "a/x@1");
  // The scope repeated in the document is kept twice; reading does not remove duplicates from
  // lists.
  EXPECT_EQ(m->uses.at("b/x@1"), (std::vector<std::string>{"s", "s"}));
  ASSERT_TRUE(m->background);
  EXPECT_EQ(m->background->budget, Budget::Medium);
  // Fatal, so that stats[0] below is not reached with an empty list.
  ASSERT_EQ(m->stats.size(), 1u);
  EXPECT_EQ(m->stats[0].agg, MetricAgg::Sum);
  // A missing "retention" means 30 days, which is different from "forever" and from an explicit 0.
  EXPECT_EQ(m->stats[0].retention, Retention::of_days(30));
  // The document declares the "network" permission but has no "network" section. Reading does not
  // create one from the other.
  EXPECT_FALSE(m->network);
  EXPECT_FALSE(m->min_app_version);
}

// A fault met earlier in the text wins over one that shows only at an object's end. A widget whose
// minSize lacks "h" is reported at column 28, although "id", "name" and others are missing too,
// because missing members are noticed at the closing brace of their own object. Null stands for
// absence in optional members such as "network", but is a type error for "widget", "permissions",
// "uses" and the widget's "entry" and "expanded".
TEST(ManifestJson, RefusesWithTheFirstFaultInDocumentOrder) {
  struct Case {
    std::string text;
    const char* outcome;
  };
  // Columns count from 1 and mark the last character read. A value of the wrong type is reported
  // at its end: in {"apiVersion":1.0} the number fills columns 15 to 17, so 17 is given. A
  // duplicate or unknown member is reported at the closing quote of its name, before its value is
  // read, which is why the text cut off after "tru" still gives the unknown field. A missing
  // member is reported at the closing brace. A first "network" that was null still counts as seen,
  // so a second one is a duplicate.
  const Case cases[] = {
      // the top level
      {R"({"id":"com.example.feeds","name":"Feeds","version":"1.0.0","apiVersion":1})",
       "missing field `widget` at line 1 column 74"},
      {R"({"id":"a","name":"F","version":"1","apiVersion":1,"widget":null})",
       "invalid type: null, expected struct WidgetSpec at line 1 column 63"},
      {R"({"version":"1.0.0","apiVersion":1,"widget":{"minSize":{"w":2,"h":2},"defaultSize":{"w":4,"h":3}}})",
       "missing field `id` at line 1 column 97"},
      {R"({"widget":{"minSize":{"w":2},"defaultSize":{"w":4,"h":3}}})",
       "missing field `h` at line 1 column 28"},
      {R"({"widget":{"minSize":{"w":2,"h":2}}})", "missing field `defaultSize` at line 1 column 35"},
      {R"({"widget":{"minSize":{"w":2.5,"h":2}}})",
       "invalid type: floating point `2.5`, expected i64 at line 1 column 29"},
      {R"({"widget":{"expanded":null}})", "invalid type: null, expected a boolean at line 1 column 26"},
      {R"({"widget":{"entry":null}})", "invalid type: null, expected a string at line 1 column 23"},
      {R"({"id":"a","name":"F","name":"F"})", "duplicate field `name` at line 1 column 27"},
      {R"({"network":null,"network":{"domains":[]}})", "duplicate field `network` at line 1 column 25"},
      {R"({"apiVersion":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 17"},
      {R"({"apiVersion":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 17"},
      {R"({"apiVersion":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 16"},
      {R"({"apiVersion":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 24"},
      {R"({"permissions":null})", "invalid type: null, expected a sequence at line 1 column 19"},
      {R"({"permissions":["network","camera"]})",
       "unknown variant `camera`, expected one of `network`, `notifications`, `clipboard:write`, "
       "`clipboard:read`, `location`, `location:precise`, `files`, `media:read`, `media:control`, "
       "`timer:read`, `timer:control`, `tasks:read`, `tasks:write`, `notes:read`, `notes:write`, "
       "`background`, `audio:play`, `alarms`, `peek` at line 1 column 34"},
      {R"({"permissions":["Network"]})", "unknown variant `Network`, expected one of `network`, "
       "`notifications`, `clipboard:write`, `clipboard:read`, `location`, `location:precise`, "
       "`files`, `media:read`, `media:control`, `timer:read`, `timer:control`, `tasks:read`, "
       "`tasks:write`, `notes:read`, `notes:write`, `background`, `audio:play`, `alarms`, `peek` "
       "at line 1 column 25"},
      {R"({"permissions":[5]})", "expected value at line 1 column 17"},
      {R"({"network":{}})", "missing field `domains` at line 1 column 13"},
      {R"({"background":{}})", "missing field `budget` at line 1 column 16"},
      {R"({"background":{"budget":"Low"}})",
       "unknown variant `Low`, expected one of `low`, `medium`, `high` at line 1 column 29"},
      {R"({"justifications":{"files":1}})", "invalid type: integer `1`, expected a string at line 1 column 28"},
      // "uses"
      {R"({"uses":null})", "invalid type: null, expected a map at line 1 column 12"},
      {R"({"uses":{"a/b@1":"read"}})", "invalid type: string \"read\", expected a sequence at line 1 column 23"},
      {R"({"uses":{"a/b@1":[1]}})", "invalid type: integer `1`, expected a string at line 1 column 19"},
      // "provides": unknown members are refused when their name is met
      {R"({"provides":{"a@1":{"scopes":{},"method":{}}}})",
       "unknown field `method`, expected one of `scopes`, `methods`, `events` at line 1 column 40"},
      {R"({"provides":{"a@1":{"method":{}}}})",
       "unknown field `method`, expected one of `scopes`, `methods`, `events` at line 1 column 28"},
      {R"({"provides":{"a@1":{"bogus":tru)",
       "unknown field `bogus`, expected one of `scopes`, `methods`, `events` at line 1 column 27"},
      {R"({"provides":{"a@1":{"scopes":{"r":{"text":"t","x":1}},"methods":{}}}})",
       "unknown field `x`, expected `text` or `sensitive` at line 1 column 49"},
      {R"({"provides":{"a@1":{"scopes":{},"events":{}}}})", "missing field `methods` at line 1 column 44"},
      {R"({"provides":{"a@1":{"events":{}}}})", "missing field `scopes` at line 1 column 32"},
      {R"({"provides":{"a@1":{"scopes":{},"scopes":{}}}})", "duplicate field `scopes` at line 1 column 40"},
      {R"({"provides":{"a@1":{"scopes":{"r":{}},"methods":{}}}})", "missing field `text` at line 1 column 36"},
      {R"({"provides":{"a@1":{"scopes":{"r":{"text":"t","sensitive":1}},"methods":{}}}})",
       "invalid type: integer `1`, expected a boolean at line 1 column 59"},
      {R"({"provides":{"a@1":"x"}})",
       "invalid type: string \"x\", expected struct ProvidedService at line 1 column 22"},
      {R"({"provides":{"a@1":{"scopes":{"r":null}}}})",
       "invalid type: null, expected struct ScopeSpec at line 1 column 38"},
      {R"({"provides":{"a@1":{"scopes":{},"methods":{"m":null}}}})",
       "invalid type: null, expected a string at line 1 column 51"},
      // "stats"
      {R"({"stats":[5]})", "invalid type: integer `5`, expected struct MetricSpec at line 1 column 11"},
      {R"({"stats":[{"id":"a","label":"A"}]})", "missing field `unit` at line 1 column 32"},
      {R"({"stats":[{"id":"a","id":"b"}]})", "duplicate field `id` at line 1 column 24"},
      {R"({"stats":[{"id":"a","label":"A","unit":"Count"}]})",
       "unknown variant `Count`, expected one of `count`, `minutes`, `seconds` at line 1 column 46"},
      {R"({"stats":[{"id":"a","label":"A","unit":5}]})", "expected value at line 1 column 40"},
      {R"({"stats":[{"id":"a","label":"A","unit":"count","agg":"avg"}]})",
       "unknown variant `avg`, expected `sum` or `max` at line 1 column 58"},
      // "settings" (more in setting_spec_test.cpp)
      {R"({"settings":{}})", "invalid type: map, expected a sequence at line 1 column 14"},
      {R"({"settings":["x"]})", "invalid type: string \"x\", expected struct SettingSpec at line 1 column 16"},
      // what surrounds the document
      {"", "EOF while parsing a value at line 1 column 0"},
      {"[]", "invalid type: sequence, expected struct Manifest at line 1 column 2"},
      {"\xEF\xBB\xBF" + std::string(kMinimal), "expected value at line 1 column 1"},
      {std::string(kMinimal) + " x", "trailing characters at line 1 column 139"},
      {std::string(kMinimal) + "\xC2\xA0", "trailing characters at line 1 column 138"},
      {std::string(kMinimal) + "{}", "trailing characters at line 1 column 138"},
      // an unknown member's value must still be well formed
      {minimal_with(R"(,"extra":[1,])"), "trailing comma at line 1 column 149"},
  };
  // The non-fatal check lets every row run, so one changed message does not hide the others.
  for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.outcome) << c.text;
}

// Only an unsigned whole number that fits 32 bits, or the exact word "forever", is accepted.
// 4294967295 is the largest such number and 4294967296 is refused. Notation counts as well as
// value: 30.0, 3e1 and -0 are refused although each equals a whole number. A wrong string gets a
// message of its own that quotes it; the other refusals share one general text.
TEST(ManifestJson, ReadsRetentionAsDaysOrForever) {
  struct Case {
    // JSON text, so a string case carries its own quotes inside the C++ literal.
    const char* value;
    const char* outcome;  // the written retention, or the refusal
  };
  const Case cases[] = {
      {"30", "30"},
      {"0", "0"},
      {"4294967295", "4294967295"},
      {"\"forever\"", "\"forever\""},
      {"\"Forever\"", "retention is a number of days or \"forever\", got \"Forever\" at line 1 column 9"},
      {"\"30\"", "retention is a number of days or \"forever\", got \"30\" at line 1 column 4"},
      {"30.0", "data did not match any variant of untagged enum Raw at line 1 column 4"},
      {"3e1", "data did not match any variant of untagged enum Raw at line 1 column 3"},
      {"-1", "data did not match any variant of untagged enum Raw at line 1 column 2"},
      {"-0", "data did not match any variant of untagged enum Raw at line 1 column 2"},
      {"4294967296", "data did not match any variant of untagged enum Raw at line 1 column 10"},
      {"true", "data did not match any variant of untagged enum Raw at line 1 column 4"},
      {"null", "data did not match any variant of untagged enum Raw at line 1 column 4"},
      {"{}", "data did not match any variant of untagged enum Raw at line 1 column 2"},
      {"[30]", "data did not match any variant of untagged enum Raw at line 1 column 4"},
  };
  for (const Case& c : cases) {
    // Reads the bare value without a manifest around it. Columns therefore count from the value's
    // first character, and each refusal below sits at the value's own length: "Forever" with its
    // quotes is nine characters, hence column 9.
    auto r = json::read(c.value, read_retention);
    if (!r) {
      EXPECT_EQ(r.error().to_string(), c.outcome) << c.value;
      // A refused value has nothing to write. If a value meant to be accepted is refused, the
      // check above has already failed, because its expected text is the written form and not a
      // message.
      continue;
    }
    MetricSpec stat{"s", "S", MetricUnit::Count, MetricAgg::Max, *r};
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    // Goes through the stats writer, so the check covers retention as it appears inside a written
    // record.
    write_stats_field(record, {stat});
    // dump() gives JSON text, which keeps the quotes around "forever" and so tells the word apart
    // from a number. A value that should have been refused but was read fails here, since its dump
    // cannot equal the message.
    EXPECT_EQ(record["stats"][0]["retention"].dump(), c.outcome) << c.value;
  }
}

// Map keys follow a different rule from struct members: a repeated "scopes" inside one service is
// refused as a duplicate field, while a repeated service id, scope, method or event name replaces
// the earlier entry.
TEST(ManifestJson, KeepsTheLastOfARepeatedKeyInEveryMap) {
  auto m = read_manifest(minimal_with(
      R"(,"provides":{"a@1":{"scopes":{"x":{"text":"first"}},"methods":{"m":"x"}},)"
      R"("a@1":{"scopes":{"y":{"text":"one"},"y":{"text":"two","sensitive":true}},)"
      R"("methods":{"n":"y","n":"z"},"events":{"e":"y","e":"w"}}})"));
  ASSERT_TRUE(m) << m.error().to_string();
  // The second "a@1" replaces the first as a whole; the two are not merged.
  ASSERT_EQ(m->provides.size(), 1u);
  const ProvidedService& service = m->provides.at("a@1");
  // Scope "x" came only from the replaced service and is gone. Of the two "y" entries the later
  // one stays, with both its text and its sensitive flag.
  EXPECT_EQ(service.scopes, (OrderedMap<ScopeSpec>{{"y", {"two", true}}}));
  // No scope "z" exists in this service, nor a "w" for the event below. Both are kept, since
  // reading does not check that a named scope is defined.
  EXPECT_EQ(service.methods, (OrderedMap<std::string>{{"n", "z"}}));
  EXPECT_EQ(service.events, (OrderedMap<std::string>{{"e", "w"}}));
}

TEST(ManifestJson, AcceptsOnlyJsonWhiteSpaceAroundTheDocument) {
  // Space, tab, line feed and carriage return are the four characters JSON counts as white space,
  // and they are tried on both sides. The refusal table has the counterpart, a no-break space
  // after the document, which is reported as trailing characters.
  EXPECT_EQ(outcome(" \t\r\n" + std::string(kMinimal) + "\n\t \r"), "ok");
}

TEST(ManifestJson, RefusesNesting128LevelsDeep) {
  // The manifest object is the first level; "extra" adds the others.
  auto nested = [](std::size_t levels) {
    // One level is the manifest object, so levels - 1 bracket pairs are added: nested(127) holds
    // 126 arrays and nested(128) holds 127.
    return minimal_with(",\"extra\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']'));
  };
  // The limit applies to the value of an unknown member too, even though that value is not kept.
  EXPECT_EQ(outcome(nested(127)), "ok");
  // Compares only the first 24 characters, the length of the expected phrase, so the reported
  // position is left open.
  EXPECT_EQ(outcome(nested(128)).substr(0, 24), "recursion limit exceeded");
}

}  // namespace
}  // namespace tobri::core::plugins
