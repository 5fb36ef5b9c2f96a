// The timer settings record: its checks, its JSON text and its readers.
#include "core/timer/timer_settings.h"

#include <array>
#include <functional>
#include <utility>

#include "core/json/convert.h"
#include "core/json/error.h"
#include "core/json/parse.h"
#include "core/json/write.h"

namespace tobri::core::timer {
namespace {

// One member of the JSON form: its key and how its value is read into the
// record.
struct Field {
  // A view, not a copy: the keys given in fields() are string literals, which outlive the static
  // table.
  std::string_view key;
  std::function<tobri::Status<json::Error>(TimerSettings&, const json::Value&)> read;
};

// Hides the member's own type behind one function signature, so int64_t, bool, uint8_t and
// optional members fit in the same array. The member is assigned only after its reader succeeds; a
// failed read leaves it as it was and passes the reader's error on.
template <class F, class Reader>
Field field(std::string_view key, F TimerSettings::*member, Reader reader) {
  return Field{key, [member, reader](TimerSettings& out, const json::Value& v) -> tobri::Status<json::Error> {
                 auto r = reader(v);
                 if (!r) return unexpected(std::move(r).error());
                 out.*member = std::move(r).value();
                 return Ok{};
               }};
}

// The members in the order of the record (and of an array form).
const std::array<Field, 14>& fields() {
  // Built once, at the first call. An entry's position is its index in the array form and in
  // read_object's seen flags, so moving an entry changes what an array text means, and adding one
  // means raising each 14.
  static const std::array<Field, 14> all = {
      field("focusMs", &TimerSettings::focus_ms, json::read_as<int64_t>),
      field("shortBreakMs", &TimerSettings::short_break_ms, json::read_as<int64_t>),
      field("longBreakMs", &TimerSettings::long_break_ms, json::read_as<int64_t>),
      field("roundsPerLongBreak", &TimerSettings::rounds_per_long_break, json::read_as<int64_t>),
      field("autoStartBreaks", &TimerSettings::auto_start_breaks, json::read_as<bool>),
      field("autoStartFocus", &TimerSettings::auto_start_focus, json::read_as<bool>),
      field("sound", &TimerSettings::sound,
            [](const json::Value& v) { return timer_sound_names().read(v); }),
      field("customSound", &TimerSettings::custom_sound, json::read_as<std::optional<std::string>>),
      field("volume", &TimerSettings::volume, json::read_as<uint8_t>),
      field("tick", &TimerSettings::tick, json::read_as<bool>),
      field("notify", &TimerSettings::notify, json::read_as<bool>),
      field("dailyGoal", &TimerSettings::daily_goal, json::read_as<int64_t>),
      field("breakTips", &TimerSettings::break_tips, json::read_as<bool>),
      field("breakOverlay", &TimerSettings::break_overlay, json::read_as<bool>),
  };
  return all;
}

// Ends the refusal of a value that is neither object nor array, as in "invalid type: null,
// expected struct TimerSettings".
constexpr std::string_view kExpected = "struct TimerSettings";

// Starts from a default record and overwrites only what the object names, which is how missing
// members get their defaults. The first error drops the half-filled record.
json::Result<TimerSettings> read_object(const json::Value& value) {
  TimerSettings out;
  std::array<bool, 14> seen{};
  for (const json::Member& m : value.members()) {
    for (std::size_t i = 0; i < fields().size(); ++i) {
      // A key that matches no entry runs off the end of this loop and is skipped, so a repeated
      // unknown key is not refused.
      if (fields()[i].key != m.key) continue;
      // Tested before the value is read, so a second "volume" is reported as a duplicate even if
      // its value is also of the wrong type.
      if (seen[i]) return unexpected(json::duplicate_field(m));
      seen[i] = true;
      if (auto read = fields()[i].read(out, m.value); !read) return unexpected(std::move(read).error());
      break;
    }
  }
  return out;
}

json::Result<TimerSettings> read_array(const json::Value& value) {
  const auto& items = value.items();
  // Must come before the loop below, which uses the item's index on the table: a fifteenth item
  // would reach past its end.
  if (items.size() > fields().size()) {
    return unexpected(json::invalid_length(value, items.size(), "fewer elements in array"));
  }
  TimerSettings out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Pairs by position: [60000, 120000] sets focus_ms and then short_break_ms, and the other
    // twelve members keep their defaults.
    if (auto read = fields()[i].read(out, items[i]); !read) return unexpected(std::move(read).error());
  }
  return out;
}

Status invalid(const char* message) { return fail(CoreError::invalid_input(message)); }

}  // namespace

Status validate_timer_settings(const TimerSettings& s) {
  // Both ends are allowed: 60000 ms is one minute and 10800000 ms is 180.
  if (s.focus_ms < 60000 || s.focus_ms > 10800000) return invalid("focus must last 1–180 minutes");
  if (s.short_break_ms < 60000 || s.short_break_ms > 3600000) return invalid("a short break must last 1–60 minutes");
  if (s.long_break_ms < 60000 || s.long_break_ms > 7200000) return invalid("a long break must last 1–120 minutes");
  if (s.rounds_per_long_break < 2 || s.rounds_per_long_break > 12) {
    return invalid("a long break comes every 2–12 rounds");
  }
  if (s.volume > 100) return invalid("volume is 0–100");
  // Asks only that a name is present; an empty one passes.
  if (s.sound == TimerSound::Custom && !s.custom_sound) return invalid("add a sound file first");
  // Applies whatever sound is chosen, so a long name left over under Bell is refused too.
  if (s.custom_sound && s.custom_sound->size() >= 256) return invalid("sound name is too long");
  if (s.daily_goal > 48) return invalid("the daily goal is 0–48");
  return Ok{};
}

// An ordered_json keeps insertion order, so these assignments fix the order of the keys in the
// text. Each key must equal the one in fields(): a key spelled differently would be skipped as
// unknown on reading, and its member would fall back to the default.
nlohmann::ordered_json timer_settings_json(const TimerSettings& s) {
  nlohmann::ordered_json o;
  o["focusMs"] = s.focus_ms;
  o["shortBreakMs"] = s.short_break_ms;
  o["longBreakMs"] = s.long_break_ms;
  o["roundsPerLongBreak"] = s.rounds_per_long_break;
  o["autoStartBreaks"] = s.auto_start_breaks;
  o["autoStartFocus"] = s.auto_start_focus;
  o["sound"] = std::string(timer_sound_name(s.sound));
  o["customSound"] = json::or_null(s.custom_sound);
  o["volume"] = s.volume;
  o["tick"] = s.tick;
  o["notify"] = s.notify;
  o["dailyGoal"] = s.daily_goal;
  o["breakTips"] = s.break_tips;
  o["breakOverlay"] = s.break_overlay;
  return o;
}

std::string timer_settings_text(const TimerSettings& settings) {
  return json::write(timer_settings_json(settings));
}

json::Result<TimerSettings> read_timer_settings_json(const json::Value& value) {
  if (value.is_object()) return read_object(value);
  if (value.is_array()) return read_array(value);
  return unexpected(json::invalid_type(value, kExpected));
}

TimerSettings stored_timer_settings(const std::optional<std::string>& text) {
  if (!text) return TimerSettings{};
  auto value = json::parse(*text);
  if (!value) return TimerSettings{};
  auto settings = read_timer_settings_json(*value);
  // The order matters: the record is dereferenced for the checks only once reading has succeeded.
  // The checks are needed because the reader accepts {"focusMs":-1} as a plain integer.
  if (!settings || !validate_timer_settings(*settings)) return TimerSettings{};
  return std::move(settings).value();
}

}  // namespace tobri::core::timer
