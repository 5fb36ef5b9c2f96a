// TimerSettings, the user's focus-timer preferences: the record with its
// defaults, the range checks that guard every write, the compact JSON text
// it is stored and sent as, and the two ways of reading it back: strictly
// (a page's argument, where a wrong type is refused) and from storage, where
// anything unreadable or out of range gives the whole default record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/json/read.h"
#include "core/json/value.h"
#include "core/timer/timer_sound.h"

namespace tobri::core::timer {

// The fields in the order of their JSON keys. Lengths are milliseconds.
struct TimerSettings {
  int64_t focus_ms = 1500000;             // focusMs: 1 to 180 minutes
  int64_t short_break_ms = 300000;        // shortBreakMs: 1 to 60 minutes
  int64_t long_break_ms = 900000;         // longBreakMs: 1 to 120 minutes
  int64_t rounds_per_long_break = 4;      // roundsPerLongBreak: 2 to 12
  bool auto_start_breaks = false;         // autoStartBreaks
  bool auto_start_focus = false;          // autoStartFocus
  TimerSound sound = TimerSound::Bell;    // sound
  std::optional<std::string> custom_sound;  // customSound: the imported file's name, for display
  uint8_t volume = 70;                    // volume: percent, at most 100
  bool tick = false;                      // tick
  bool notify = true;                     // notify
  int64_t daily_goal = 8;                 // dailyGoal: at most 48
  bool break_tips = true;                 // breakTips
  bool break_overlay = false;             // breakOverlay

  friend bool operator==(const TimerSettings&, const TimerSettings&) = default;
};

// The first failing check, in this order, as InvalidInput: focus length,
// short break, long break, rounds, volume, a custom sound without a file, a
// file name of 256 bytes or more, the daily goal.
Status validate_timer_settings(const TimerSettings& settings);

// {"focusMs":…,"shortBreakMs":…,…,"breakOverlay":…}: the fourteen keys in
// field order; customSound is a string or null.
nlohmann::ordered_json timer_settings_json(const TimerSettings& settings);
// The same as one compact text, the stored form.
std::string timer_settings_text(const TimerSettings& settings);

// Reads the JSON form: an object whose missing members take their defaults
// (unknown members are skipped, a member given twice is refused), or an
// array of the values in field order whose missing trailing values take
// their defaults (more than fourteen are refused). Integers must be integer
// tokens in the signed 64-bit range, volume 0 to 255, sound one of the six
// names. Nothing is range-checked here.
json::Result<TimerSettings> read_timer_settings_json(const json::Value& value);

// The settings a stored text stands for: the text read as above and passing
// every check, or else (nothing stored, not JSON, a wrong type, trailing
// text, a value out of range) the whole default record. Never fails.
TimerSettings stored_timer_settings(const std::optional<std::string>& text);

}  // namespace tobri::core::timer
