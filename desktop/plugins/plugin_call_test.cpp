// The plug-in call reader (a table of calls and the reader's answers) and
// the rate limits on a clock the test moves.
#include <gtest/gtest.h>

#include <chrono>

#include "core/json/convert.h"
#include "desktop/plugins/plugin_call.h"
#include "desktop/plugins/rate_limits.h"

namespace tobri::desktop {
namespace {

using nlohmann::ordered_json;

// Parses into ordered_json, so the members reach the reader in the order a case writes them, which
// the cases about the place of "method" and "key" depend on. Text that is not JSON makes parse
// throw, so a typo in a case ends the test with an exception and not with a refusal.
json::Result<PluginCall> read(const std::string& text) {
  return read_plugin_call(ordered_json::parse(text));
}
// The check does not stop the test: a call that is read after all records a failure with its text
// and yields "", so error() is touched only when there is one.
std::string refusal(const std::string& text) {
  auto r = read(text);
  EXPECT_FALSE(r) << text;
  return r ? "" : r.error().to_string();
}

// Follows the order of kMethodNames, since the reader lists its table as it stands; a method added
// or moved there has to be changed here too. It begins at "one of" because each case supplies
// "expected " itself.
const std::string kAllMethods =
    "one of `storageGet`, `storageSet`, `storageDelete`, `storageKeys`, `pillSet`, `pillClear`, `openUrl`, "
    "`netFetch`, `notify`, `peek`, `clipboardWrite`, `clipboardRead`, `locationGet`, `filesPick`, `filesRead`, "
    "`mediaGet`, `mediaControl`, `timerGet`, `tasksList`, `tasksAdd`, `tasksComplete`, `audioPlaying`, "
    "`alarmSet`, `alarmCancel`, `alarmList`, `settingsGet`, `settingsOpen`, `statsRecord`, `serviceCall`, "
    "`serviceAvailable`, `serviceEmit`";

// The cases pin which fault is named when a call has several. Members of a wrong type are met in
// byte order of their names, but absent ones are named in declaration order: with both "scope" and
// "key" missing, "scope" is reported although "key" sorts first. storageSet's "value" is looked
// for only after the typed members have been read.
TEST(PluginCallReader, RefusesWhatItCannotReadWithTheReadersText) {
  // Each pair is a call and its exact refusal; an empty text marks a call that must be read.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"method": "nope"})", "unknown variant `nope`, expected " + kAllMethods},
      {R"({"method": "StorageGet"})", "unknown variant `StorageGet`, expected " + kAllMethods},
      {R"({"method": 3})", "invalid type: integer `3`, expected variant identifier"},
      {R"("storageGet")", "invalid type: string \"storageGet\", expected internally tagged enum PluginCall"},
      {R"(null)", "invalid type: null, expected internally tagged enum PluginCall"},
      {R"({"scope": "plugin"})", "missing field `method`"},
      // "method" is examined before every other member, whatever its place.
      {R"({"key": 5, "method": "bad"})", "unknown variant `bad`, expected " + kAllMethods},
      {R"({"method": "storageGet"})", "missing field `scope`"},
      {R"({"method": "storageGet", "scope": "global", "key": "k"})", "unknown variant `global`, expected `widget` or `plugin`"},
      // "key" sorts before "scope".
      {R"({"method": "storageGet", "scope": 7, "key": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"method": "storageGet", "scope": 7, "key": "k"})", "invalid type: integer `7`, expected string or map"},
      {R"({"method": "storageSet", "scope": "plugin", "key": "k"})", "missing field `value`"},
      {R"({"method": "filesPick", "multiple": null})", "invalid type: null, expected a boolean"},
      {R"({"method": "filesPick", "accept": "png"})", "invalid type: string \"png\", expected a sequence"},
      {R"({"method": "alarmSet", "alarm": {"key": "a", "at": 1.5, "title": "t"}})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"method": "alarmSet", "alarm": {"key": "a", "at": "15", "title": "t"}})", "invalid type: string \"15\", expected i64"},
      {R"({"method": "alarmSet", "alarm": {"key": "a", "at": 1, "title": "t", "repeatEveryMinutes": -1}})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"method": "alarmSet", "alarm": {"key": "a", "at": 9223372036854775808, "title": "t"}})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"method": "alarmSet", "alarm": [1]})", "invalid type: sequence, expected struct AlarmInput"},
      {R"({"method": "pillSet", "claim": "hi"})", "invalid type: string \"hi\", expected struct PillInput"},
      {R"({"method": "pillSet", "claim": {"icon": "x"}})", "missing field `text`"},
      {R"({"method": "netFetch", "request": {"url": "https://a", "headers": {"a": 1}}})", "invalid type: integer `1`, expected a string"},
      {R"({"method": "netFetch", "request": {"url": "https://a", "headers": null}})", "invalid type: null, expected a map"},
      {R"({"method": "netFetch", "request": 1})", "invalid type: integer `1`, expected struct FetchRequest"},
      {R"({"method": "statsRecord", "metric": "m", "value": "3", "day": "2025-01-01"})", "invalid type: string \"3\", expected f64"},
      {R"({"method": "mediaControl", "action": "stop"})", "unknown variant `stop`, expected one of `playPause`, `next`, `previous`"},
      {R"({"method": "notify", "title": null, "body": "b"})", "invalid type: null, expected a string"},
      {R"({"method": "peek", "title": "a\"b\\"})", ""},
  };
  for (const auto& [call, text] : cases) {
    if (text.empty()) {
      EXPECT_TRUE(read(call)) << call;
    } else {
      EXPECT_EQ(refusal(call), text) << call;
    }
  }
}

TEST(PluginCallReader, ReadsEachKindsMembersWithTheirDefaults) {
  // "text" is no member of pillClear, so its number is skipped unread, though clipboardWrite would
  // refuse it as not a string.
  auto clear = read(R"({"method": "pillClear", "text": 5})");
  ASSERT_TRUE(clear);
  EXPECT_EQ(clear->method, CallMethod::PillClear);

  auto get = read(R"({"method": "storageGet", "scope": "widget", "key": ""})");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->scope, StorageScope::Widget);
  EXPECT_EQ(get->key, "");

  // A null "detail" and an absent "icon" both end as an empty optional; a null for a plain string
  // such as "title" is refused in the table above.
  auto peek = read(R"({"method": "peek", "title": "Done", "detail": null})");
  ASSERT_TRUE(peek);
  EXPECT_EQ(peek->title, "Done");
  EXPECT_FALSE(peek->detail);
  EXPECT_FALSE(peek->icon);

  // Defaults stand in for absent members only: "multiple" written as null is refused above.
  auto pick = read(R"({"method": "filesPick"})");
  ASSERT_TRUE(pick);
  EXPECT_TRUE(pick->accept.empty());
  EXPECT_FALSE(pick->multiple);

  // A written null counts as present, so the required "value" is satisfied; only leaving it out
  // gives the missing field refusal.
  auto set = read(R"({"method": "storageSet", "scope": "plugin", "key": "k", "value": null})");
  ASSERT_TRUE(set);
  EXPECT_TRUE(set->value.is_null());

  // "data" and "args" may be left out, and the null they then hold is the same as a written null:
  // the two cannot be told apart after reading.
  auto emit = read(R"({"method": "serviceEmit", "name": "s@1", "event": "e"})");
  ASSERT_TRUE(emit);
  EXPECT_TRUE(emit->data.is_null());
  auto service = read(R"({"method": "serviceCall", "service": "a/b@1", "name": "m", "today": "2025-01-01"})");
  ASSERT_TRUE(service);
  EXPECT_TRUE(service->args.is_null());

  // The JSON member "value" lands in `number` here, not in PluginCall::value, which belongs to
  // storageSet. The integer 3 is widened to 3.0, while the string "3" is refused.
  auto stat = read(R"({"method": "statsRecord", "metric": "m", "value": 3, "day": "2025-01-01"})");
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->number, 3.0);

  // Header names are compared by bytes, so two that differ only in case stay separate entries. An
  // absent method stays empty, with no default filled in.
  auto fetch = read(R"({"method": "netFetch", "request": {"url": "https://a", "headers": {"X-A": "1", "x-a": "2"}}})");
  ASSERT_TRUE(fetch);
  EXPECT_EQ(fetch->request.headers.size(), 2u);
  EXPECT_FALSE(fetch->request.method);

  auto alarm = read(R"({"method": "alarmSet", "alarm": {"key": "a", "at": 5, "title": "t", "body": null}})");
  ASSERT_TRUE(alarm);
  EXPECT_EQ(alarm->alarm.at, 5);
  EXPECT_FALSE(alarm->alarm.completable);

  // Goes from text to enum and back through the same table of names, so both directions are
  // checked.
  auto control = read(R"({"method": "mediaControl", "action": "next"})");
  ASSERT_TRUE(control);
  EXPECT_EQ(media_action_name(control->action), "next");
}

// The limiter on instants the test makes: "open_url" admits one call per
// second, "peek" one per minute, and a refused call is not counted.
TEST(RateLimits, CountPerPluginAndKeyInWholeSecondsAndNeverCountARefusal) {
  using std::chrono::milliseconds;
  // One set of logs serves the whole test, so the later keys also show that "open_url", "peek" and
  // "clipboard" do not use up each other's counts. The numbers passed to check are the calls
  // admitted and the window in seconds.
  RateLogs logs;
  const fw::Instant t0{};
  ASSERT_TRUE(logs.check("a", "open_url", 1, 1, t0));
  // The edge of the window: 999 ms after the admitted call is still inside one second, and at
  // exactly 1000 ms that call no longer counts.
  EXPECT_EQ(logs.check("a", "open_url", 1, 1, t0 + milliseconds(999)).error().message, "Too many requests \u2014 try again later");
  EXPECT_TRUE(logs.check("a", "open_url", 1, 1, t0 + milliseconds(1000)));
  EXPECT_TRUE(logs.check("b", "open_url", 1, 1, t0 + milliseconds(1000)));  // another plug-in, another log

  ASSERT_TRUE(logs.check("a", "peek", 1, 60, t0));
  EXPECT_FALSE(logs.check("a", "peek", 1, 60, t0 + milliseconds(59'000)));  // refused: not counted
  // Proves the refusal left no trace: had the call at 59 s been counted, it would still fill the
  // 60 s window here and this one would be refused too.
  EXPECT_TRUE(logs.check("a", "peek", 1, 60, t0 + milliseconds(60'000)));

  // Calls at the same instant count separately, so these ten fill the limit and the eleventh is
  // refused.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(logs.check("a", "clipboard", 10, 10, t0)) << i;
  const auto eleventh = logs.check("a", "clipboard", 10, 10, t0);
  ASSERT_FALSE(eleventh);
  EXPECT_EQ(eleventh.error().kind, CommandErrorKind::InvalidState);
  // All ten admitted calls date from t0, so they leave the 10 s window together.
  EXPECT_TRUE(logs.check("a", "clipboard", 10, 10, t0 + milliseconds(10'000)));
}

}  // namespace
}  // namespace tobri::desktop
