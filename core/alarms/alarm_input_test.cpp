// The alarm request: its reader and its checks, one table row per limit edge.
#include "core/alarms/alarm_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/json/parse.h"

namespace tobri::core::alarms {
namespace {

// Passed to alarm_from_input as its `now`, so the limits can be tested to the millisecond without
// a real clock.
constexpr int64_t kNow = 1'700'000'000'000;

// A request that passes every check, with `at` one minute ahead. Each table row changes a copy of
// it, so a refusal comes from what that row changed and not from the rest.
AlarmInput base() {
  AlarmInput in;
  in.key = "standup";
  in.at = kNow + 60'000;
  in.title = "Stand-up";
  return in;
}

struct Case {
  const char* name;
  std::function<void(AlarmInput&)> change;
  const char* refusal;  // nullptr: accepted
};

// These texts are compared whole with display(), en dashes included, so rewording a refusal means
// changing it here too.
const char* const kKey = "an alarm key must be 1–64 bytes";
const char* const kTitle = "an alarm title must be 1–64 characters";
const char* const kBody = "an alarm body must be at most 240 characters";
const char* const kAt = "an alarm must ring between an hour ago and 400 days from now";
const char* const kRepeat = "repeatEveryMinutes must be 1–60";
const char* const kStarts = "startsAt must be at or after the alarm, within 400 days";
const char* const kMax = "maxRepeats must be 0–10";

// Counts pieces, not bytes: repeat("é", 32) is 32 characters but 64 bytes in UTF-8. That lets the
// rows tell the key's byte limit from the character limits of title and body.
std::string repeat(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(AlarmInputTest, ChecksEachLimitAtItsEdges) {
  // Most limits come as neighbours, the last accepted value and the first refused one. The time
  // rows count from kNow: an hour is 3,600,000 ms, and 400 days are 400 × 86,400,000 =
  // 34,560,000,000 ms.
  const Case cases[] = {
      {"key of 64 bytes", [](AlarmInput& in) { in.key = std::string(64, 'k'); }, nullptr},
      {"key of 65 bytes", [](AlarmInput& in) { in.key = std::string(65, 'k'); }, kKey},
      {"key of spaces only", [](AlarmInput& in) { in.key = " \t\u3000 "; }, kKey},
      {"key of 32 two-byte characters", [](AlarmInput& in) { in.key = repeat("é", 32); }, nullptr},
      {"key of 33 two-byte characters", [](AlarmInput& in) { in.key = repeat("é", 33); }, kKey},
      {"title of 64 three-byte characters", [](AlarmInput& in) { in.title = repeat("€", 64); }, nullptr},
      {"title of 65 characters", [](AlarmInput& in) { in.title = std::string(65, 't'); }, kTitle},
      {"empty title", [](AlarmInput& in) { in.title = "  "; }, kTitle},
      {"body of 240 characters", [](AlarmInput& in) { in.body = repeat("ü", 240); }, nullptr},
      {"body of 241 characters", [](AlarmInput& in) { in.body = std::string(241, 'b'); }, kBody},
      {"at an hour back", [](AlarmInput& in) { in.at = kNow - 3'600'000; }, nullptr},
      {"at an hour and 1 ms back", [](AlarmInput& in) { in.at = kNow - 3'600'001; }, kAt},
      {"at 400 days ahead", [](AlarmInput& in) { in.at = kNow + 34'560'000'000; }, nullptr},
      {"at 400 days and 1 ms ahead", [](AlarmInput& in) { in.at = kNow + 34'560'000'001; }, kAt},
      {"repeat every 0 minutes", [](AlarmInput& in) { in.repeat_every_minutes = 0; }, kRepeat},
      {"repeat every minute", [](AlarmInput& in) { in.repeat_every_minutes = 1; }, nullptr},
      {"repeat every 60 minutes", [](AlarmInput& in) { in.repeat_every_minutes = 60; }, nullptr},
      {"repeat every 61 minutes", [](AlarmInput& in) { in.repeat_every_minutes = 61; }, kRepeat},
      {"startsAt at the alarm", [](AlarmInput& in) { in.starts_at = in.at; }, nullptr},
      {"startsAt 1 ms before", [](AlarmInput& in) { in.starts_at = in.at - 1; }, kStarts},
      {"startsAt 400 days ahead", [](AlarmInput& in) { in.starts_at = kNow + 34'560'000'000; }, nullptr},
      {"startsAt past 400 days", [](AlarmInput& in) { in.starts_at = kNow + 34'560'000'001; }, kStarts},
      {"maxRepeats 11 with a repeat",
       [](AlarmInput& in) {
         // The repeat is needed for this refusal: without one the maximum is not checked, as the
         // next row shows with the same 11.
         in.repeat_every_minutes = 5;
         in.max_repeats = 11;
       },
       kMax},
      {"maxRepeats 11 without a repeat", [](AlarmInput& in) { in.max_repeats = 11; }, nullptr},
      // The first failing check wins: key before title before at.
      {"bad key and title",
       [](AlarmInput& in) {
         in.key = "";
         in.title = "";
       },
       kKey},
      {"bad title and at",
       [](AlarmInput& in) {
         in.title = "";
         // Zero lies far more than an hour before kNow, so it would be refused by itself; getting
         // kTitle proves the title is checked first.
         in.at = 0;
       },
       kTitle},
      {"bad repeat and startsAt",
       [](AlarmInput& in) {
         in.repeat_every_minutes = 0;
         // Zero is also before `at` and would give kStarts alone, so kRepeat shows which of the
         // two checks runs first.
         in.starts_at = 0;
       },
       kRepeat},
  };
  for (const Case& c : cases) {
    // A fresh request per row keeps one row's change from reaching the next.
    AlarmInput in = base();
    c.change(in);
    auto got = alarm_from_input("p", in, kNow);
    if (c.refusal) {
      ASSERT_FALSE(got) << c.name;
      ASSERT_NE(got.error().get_if<CoreError::InvalidInput>(), nullptr) << c.name;
      EXPECT_EQ(got.error().display(), c.refusal) << c.name;
    } else {
      // GoogleTest evaluates the streamed text only when the expectation fails, so error() is not
      // called on an accepted alarm.
      EXPECT_TRUE(got) << c.name << ": " << got.error().display();
    }
  }
}

TEST(AlarmInputTest, BuildsANewScheduledAlarmFromTheTrimmedRequest) {
  AlarmInput in = base();
  in.key = "  standup \n";
  // The leading character is a no-break space (U+00A0), so trimming has to cover more than ASCII
  // blanks.
  in.title = "\u00a0Stand-up ";
  in.body = " room 4 ";
  in.repeat_every_minutes = 5;
  in.starts_at = in.at + 10;
  in.completable = true;
  in.full_screen = true;
  auto got = alarm_from_input("plug.a", in, kNow);
  ASSERT_TRUE(got) << got.error().display();

  // Fields not set here, such as ringing_since and completed, keep their defaults, so the
  // comparison also covers what a new alarm must leave alone.
  PluginAlarm expected;
  expected.plugin_id = "plug.a";
  expected.key = "standup";
  expected.at = in.at;
  expected.title = "Stand-up";
  expected.body = "room 4";
  expected.repeat_every_ms = 300'000;
  expected.max_repeats = 3;  // the default once the alarm repeats
  expected.repeats = 0;
  // The first ring follows `at`; starts_at, 10 ms later here, does not move it.
  expected.next_at = in.at;
  expected.state = AlarmState::Scheduled;
  expected.updated_at = kNow;
  expected.starts_at = in.at + 10;
  expected.completable = true;
  expected.full_screen = true;
  EXPECT_EQ(*got, expected);
}

TEST(AlarmInputTest, ABlankBodyIsNoneAndMaxRepeatsNeedsARepeat) {
  AlarmInput in = base();
  in.body = "   ";
  // Over the limit of 10, yet accepted: without a repeat the number is dropped and stored as 0.
  in.max_repeats = 11;
  auto got = alarm_from_input("p", in, kNow);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body, std::nullopt);
  EXPECT_EQ(got->max_repeats, 0u);
  EXPECT_EQ(got->repeat_every_ms, std::nullopt);
}

TEST(AlarmInputTest, TheReaderTakesNullsAndDefaultsAndRefusesWrongTypes) {
  // The parse must succeed for every text, the one with a repeated member too, so the refusals
  // below come from read_alarm_input and not from the parser. EXPECT is used because ASSERT cannot
  // return from a lambda that yields a value.
  auto read = [](std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    return read_alarm_input(*value);
  };
  auto full = read(R"({"key":"k","at":5,"title":"t","body":null,"repeatEveryMinutes":null,)"
                   R"("maxRepeats":null,"startsAt":null,"extra":[1]})");
  ASSERT_TRUE(full) << full.error().to_string();
  EXPECT_EQ(full->key, "k");
  EXPECT_EQ(full->at, 5);
  EXPECT_FALSE(full->completable);
  EXPECT_FALSE(full->full_screen);
  EXPECT_EQ(full->max_repeats, std::nullopt);

  // A negative `at` reads fine, since the range is checked later by alarm_from_input. A maxRepeats
  // of 0 must stay 0 and not become nullopt, which would later turn into the default of 3.
  auto set = read(R"({"key":"k","at":-5,"title":"t","repeatEveryMinutes":2,"maxRepeats":0,)"
                  R"("startsAt":7,"completable":true,"fullScreen":true})");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->at, -5);
  EXPECT_EQ(set->repeat_every_minutes, 2u);
  EXPECT_EQ(set->max_repeats, 0u);
  EXPECT_EQ(set->starts_at, 7);
  EXPECT_TRUE(set->completable && set->full_screen);

  for (const char* bad : {
           R"({"key":"k","title":"t"})",                            // at missing
           R"({"key":"k","at":"5","title":"t"})",                   // at as text
           R"({"key":"k","at":5,"title":"t","repeatEveryMinutes":-1})",  // not u32
           R"({"key":"k","at":5,"title":"t","completable":null})",  // boolean only
           R"({"key":"k","key":"j","at":5,"title":"t"})",           // given twice
       }) {
    EXPECT_FALSE(read(bad)) << bad;
  }
}

}  // namespace
}  // namespace tobri::core::alarms
