// The timer settings record: the order of its checks, its JSON text, the
// strict reader's refusals and the stored text's fall-back to the defaults.
#include "core/timer/timer_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/json/parse.h"

namespace tobri::core::timer {
namespace {

// Drives the settings functions with small tables of inputs and compares plain strings, so a
// failed case shows the message it got. This helper turns a check into "ok" or its error's text,
// and read_text does the same for the strict reader with the record's JSON text or the refusal.
// The tests go from the checks to the written text, then to the reader, and last to
// stored_timer_settings, which joins parsing, reading and checking. Records are compared whole
// with their operator==, so a change to a default value shows up in the expected JSON text.
std::string check(const TimerSettings& s) {
  auto checked = validate_timer_settings(s);
  return checked ? std::string("ok") : checked.error().display();
}

TEST(TimerSettingsTest, ChecksRunInOrderAndStopAtTheFirst) {
  struct Case {
    const char* name;
    // Applied to a fresh default record, so a case states only what it breaks.
    std::function<void(TimerSettings&)> change;
    const char* expected;
  };
  // Limits are probed on both sides where it matters: focus 59999 fails and 60000 passes, 10800000
  // passes and 10800001 fails. The last two cases break two rules at once to pin the order: focus
  // 1 with volume 200 reports the focus, and Custom without a file with a goal of 100 reports the
  // file.
  const Case cases[] = {
      {"defaults", [](TimerSettings&) {}, "ok"},
      {"focus 59999", [](TimerSettings& s) { s.focus_ms = 59999; }, "focus must last 1–180 minutes"},
      {"focus 60000", [](TimerSettings& s) { s.focus_ms = 60000; }, "ok"},
      {"focus 10800000", [](TimerSettings& s) { s.focus_ms = 10800000; }, "ok"},
      {"focus 10800001", [](TimerSettings& s) { s.focus_ms = 10800001; }, "focus must last 1–180 minutes"},
      {"short 59999", [](TimerSettings& s) { s.short_break_ms = 59999; }, "a short break must last 1–60 minutes"},
      {"short 3600001", [](TimerSettings& s) { s.short_break_ms = 3600001; },
       "a short break must last 1–60 minutes"},
      {"long 7200000", [](TimerSettings& s) { s.long_break_ms = 7200000; }, "ok"},
      {"long 7200001", [](TimerSettings& s) { s.long_break_ms = 7200001; }, "a long break must last 1–120 minutes"},
      {"rounds 1", [](TimerSettings& s) { s.rounds_per_long_break = 1; }, "a long break comes every 2–12 rounds"},
      {"rounds 2", [](TimerSettings& s) { s.rounds_per_long_break = 2; }, "ok"},
      {"rounds 12", [](TimerSettings& s) { s.rounds_per_long_break = 12; }, "ok"},
      {"rounds 13", [](TimerSettings& s) { s.rounds_per_long_break = 13; }, "a long break comes every 2–12 rounds"},
      {"volume 100", [](TimerSettings& s) { s.volume = 100; }, "ok"},
      {"volume 101", [](TimerSettings& s) { s.volume = 101; }, "volume is 0–100"},
      {"custom without a file", [](TimerSettings& s) { s.sound = TimerSound::Custom; }, "add a sound file first"},
      {"custom with an empty name", [](TimerSettings& s) { s.sound = TimerSound::Custom, s.custom_sound = ""; }, "ok"},
      {"name of 255 bytes", [](TimerSettings& s) { s.custom_sound = std::string(255, 'a'); }, "ok"},
      {"name of 256 bytes with bell", [](TimerSettings& s) { s.custom_sound = std::string(256, 'a'); },
       "sound name is too long"},
      {"goal 48", [](TimerSettings& s) { s.daily_goal = 48; }, "ok"},
      {"goal 49", [](TimerSettings& s) { s.daily_goal = 49; }, "the daily goal is 0–48"},
      {"focus and volume", [](TimerSettings& s) { s.focus_ms = 1, s.volume = 200; }, "focus must last 1–180 minutes"},
      {"custom and long name", [](TimerSettings& s) { s.sound = TimerSound::Custom, s.daily_goal = 100; },
       "add a sound file first"},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so no change carries over into the next.
    TimerSettings s;
    c.change(s);
    EXPECT_EQ(check(s), c.expected) << c.name;
  }
}

TEST(TimerSettingsTest, TheTextHasTheFourteenKeysInOrder) {
  // An exact match of the whole text: a moved key, an added space or a changed default fails it.
  EXPECT_EQ(timer_settings_text(TimerSettings{}),
            R"({"focusMs":1500000,"shortBreakMs":300000,"longBreakMs":900000,"roundsPerLongBreak":4,)"
            R"("autoStartBreaks":false,"autoStartFocus":false,"sound":"bell","customSound":null,"volume":70,)"
            R"("tick":false,"notify":true,"dailyGoal":8,"breakTips":true,"breakOverlay":false})");
  TimerSettings s;
  // Custom needs the file name set on the next line; without it the checks would refuse the record
  // and the read back below would give the defaults.
  s.sound = TimerSound::Custom;
  // The quotes in the name must be escaped in the JSON text and come back unescaped.
  s.custom_sound = "Gong \"big\".mp3";
  s.auto_start_focus = true;
  const std::string text = timer_settings_text(s);
  EXPECT_NE(text.find(R"("sound":"custom","customSound":"Gong \"big\".mp3")"), std::string::npos) << text;
  // The record differs from the defaults in three members, so a silent fall-back cannot pass for a
  // successful round trip.
  EXPECT_EQ(stored_timer_settings(text), s);
}

// The strict reader: what a page's argument may be, and the refusals' texts.
std::string read_text(const std::string& text) {
  // Text that is not JSON gets its own word, which keeps a parser failure apart from a refusal by
  // the reader.
  auto value = json::parse(text);
  if (!value) return "unparsable";
  auto read = read_timer_settings_json(*value);
  return read ? timer_settings_text(*read) : read.error().message;
}

TEST(TimerSettingsTest, TheReaderFillsDefaultsAndRefusesWrongTypes) {
  const std::string defaults = timer_settings_text(TimerSettings{});
  EXPECT_EQ(read_text("{}"), defaults);
  EXPECT_EQ(read_text("[]"), defaults);
  // The unknown member holds an array, which is skipped whole, and the volume after it is still
  // read. Zero differs from the default of 70, so the value must have come from the text.
  EXPECT_EQ(read_text(R"({"unknown":[1,2],"volume":0})"), timer_settings_text([] {
              TimerSettings s;
              s.volume = 0;
              return s;
            }()));
  // Two values fill the first two members by position; the rest stay at their defaults.
  EXPECT_EQ(read_text("[60000, 120000]"), timer_settings_text([] {
              TimerSettings s;
              s.focus_ms = 60000;
              s.short_break_ms = 120000;
              return s;
            }()));
  // Out of range but of the right type: read as it is (the check comes later).
  EXPECT_EQ(read_text(R"({"focusMs":-1,"volume":255})").substr(0, 14), R"({"focusMs":-1,)");

  struct Case {
    const char* text;
    const char* refusal;
  };
  // Each refusal is compared in full. A wrong kind of value gives "invalid type", while an integer
  // that does not fit gives "invalid value": 9223372036854775808 is one above the largest int64_t,
  // and 256 one above the largest uint8_t. Even 1500000.0 is refused, since a whole number written
  // with a fraction is still a floating point token. The array of fifteen fails on its length
  // before an element is read, whereas [1, true] fails at its second element.
  const Case cases[] = {
      {R"({"focusMs":1500000.5})", "invalid type: floating point `1500000.5`, expected i64"},
      {R"({"focusMs":1500000.0})", "invalid type: floating point `1500000.0`, expected i64"},
      {R"({"focusMs":"1500000"})", R"(invalid type: string "1500000", expected i64)"},
      {R"({"focusMs":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"volume":256})", "invalid value: integer `256`, expected u8"},
      {R"({"volume":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"tick":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"notify":null})", "invalid type: null, expected a boolean"},
      {R"({"sound":"Bell"})",
       "unknown variant `Bell`, expected one of `system`, `bell`, `digital`, `soft`, `custom`, `none`"},
      {R"({"customSound":5})", "invalid type: integer `5`, expected a string"},
      {R"({"volume":1,"volume":2})", "duplicate field `volume`"},
      {"[1,2,3,4,false,false,\"bell\",null,70,false,true,8,true,false,0]",
       "invalid length 15, expected fewer elements in array"},
      {"[1, true]", "invalid type: boolean `true`, expected i64"},
      {"42", "invalid type: integer `42`, expected struct TimerSettings"},
      {"null", "invalid type: null, expected struct TimerSettings"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_text(c.text), c.refusal) << c.text;
}

// Covers the three ways to a result: nothing stored, a text that is kept, and a text given up
// entirely for one bad part.
TEST(TimerSettingsTest, AStoredTextIsAllOrNothing) {
  const TimerSettings defaults;
  EXPECT_EQ(stored_timer_settings(std::nullopt), defaults);

  TimerSettings only_focus;
  // 50 minutes: within the limits and unlike the default of 25, so a kept value can be told from a
  // fall-back.
  only_focus.focus_ms = 3000000;
  EXPECT_EQ(stored_timer_settings(R"({"focusMs":3000000})"), only_focus);
  // Spaces around the object and an unknown nested member do not count against the text.
  EXPECT_EQ(stored_timer_settings(R"( {"focusMs":3000000,"extra":{"a":1}} )"), only_focus);
  EXPECT_EQ(stored_timer_settings("[3000000]"), only_focus);

  // Each of these also holds a valid focusMs, which is not kept.
  for (const char* bad : {
           R"({"focusMs":3000000,"volume":150})",
           R"({"focusMs":3000000,"roundsPerLongBreak":1})",
           R"({"focusMs":3000000,"sound":"custom"})",
           R"({"focusMs":3000000,"sound":"custom","customSound":null})",
           R"({"focusMs":-1})",
           R"({"focusMs":1.5})",
           R"({"focusMs":3000000,"sound":"gong"})",
           R"({"focusMs":3000000,"focusMs":3000000})",
           R"({"focusMs":3000000} x)",
           R"({"focusMs":3000000)",
           R"("focus")",
           "",
           "[3000000,1,1,1,false,false,\"bell\",null,70,false,true,8,true,false,1]",
       }) {
    // The texts fail at different stages, all with the same result: the missing brace and the
    // trailing x in parsing, 1.5 and the repeated focusMs in the reader, and volume 150, which
    // fits a uint8_t, only in the checks.
    EXPECT_EQ(stored_timer_settings(std::string(bad)), defaults) << bad;
  }
}

}  // namespace
}  // namespace tobri::core::timer
