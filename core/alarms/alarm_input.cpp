// Reading and checking a plug-in's alarm request.
#include "core/alarms/alarm_input.h"

#include <fmt/format.h>

#include <string>

#include "core/base/text.h"
#include "core/json/record.h"

namespace tobri::core::alarms {
namespace {

// Built on the first call and shared by all later ones. The two flags are given false as their
// default.
const json::Record<AlarmInput>& input_record() {
  static const auto record = json::record<AlarmInput>("AlarmInput")
                                 .field("key", &AlarmInput::key)
                                 .field("at", &AlarmInput::at)
                                 .field("title", &AlarmInput::title)
                                 .field("body", &AlarmInput::body)
                                 .field("repeatEveryMinutes", &AlarmInput::repeat_every_minutes)
                                 .field("maxRepeats", &AlarmInput::max_repeats)
                                 .field("startsAt", &AlarmInput::starts_at)
                                 .field_or("completable", &AlarmInput::completable, false)
                                 .field_or("fullScreen", &AlarmInput::full_screen, false);
  return record;
}

}  // namespace

json::Result<AlarmInput> read_alarm_input(const json::Value& value) { return input_record()(value); }

// The checks run in order and the first that fails gives the error. Lengths are measured after
// trimming, and the trimmed text is what the alarm keeps. `key` and `title` are views into `input`
// until they are copied at the end.
Result<PluginAlarm> alarm_from_input(std::string_view plugin_id, const AlarmInput& input, int64_t now) {
  const std::string_view key = trim_white_space(input.key);
  // The key is limited in bytes, the title in characters: 64 times "é" is 128 bytes in UTF-8, too
  // long for a key but allowed as a title.
  if (key.empty() || key.size() > kMaxKeyBytes) {
    return fail(CoreError::invalid_input(fmt::format("an alarm key must be 1–{} bytes", kMaxKeyBytes)));
  }
  const std::string_view title = trim_white_space(input.title);
  if (title.empty() || char_count(title) > kMaxTitleChars) {
    return fail(CoreError::invalid_input(
        fmt::format("an alarm title must be 1–{} characters", kMaxTitleChars)));
  }
  std::optional<std::string> body;
  if (input.body) {
    const std::string_view trimmed = trim_white_space(*input.body);
    // A body of white space alone becomes no body, so a stored body is never empty.
    if (!trimmed.empty()) body = std::string(trimmed);
  }
  if (body && char_count(*body) > kMaxBodyChars) {
    return fail(CoreError::invalid_input(
        fmt::format("an alarm body must be at most {} characters", kMaxBodyChars)));
  }
  const int64_t latest = now + kMaxAheadMs;
  // Both ends are allowed: with now = 10,000,000, `at` may be 6,400,000 to 34,570,000,000.
  if (input.at < now - kMaxLateMs || input.at > latest) {
    return fail(CoreError::invalid_input("an alarm must ring between an hour ago and 400 days from now"));
  }
  // The value is unsigned, so the lower test refuses just 0.
  if (input.repeat_every_minutes &&
      (*input.repeat_every_minutes < 1 || *input.repeat_every_minutes > kMaxRepeatMinutes)) {
    return fail(CoreError::invalid_input("repeatEveryMinutes must be 1–60"));
  }
  // Equal to `at` is allowed. The upper limit counts from now, not from the alarm.
  if (input.starts_at && (*input.starts_at < input.at || *input.starts_at > latest)) {
    return fail(CoreError::invalid_input("startsAt must be at or after the alarm, within 400 days"));
  }
  // Without a repeat interval a given maxRepeats is ignored, unchecked.
  const uint32_t max_repeats =
      input.repeat_every_minutes ? input.max_repeats.value_or(kDefaultMaxRepeats) : 0;
  // An interval without maxRepeats gives 3, a given 0 stays 0, and 11 is refused; without an
  // interval, 11 has already become 0 and passes.
  if (max_repeats > kMaxRepeatsLimit) {
    return fail(CoreError::invalid_input(fmt::format("maxRepeats must be 0–{}", kMaxRepeatsLimit)));
  }

  PluginAlarm alarm;
  alarm.plugin_id = std::string(plugin_id);
  alarm.key = std::string(key);
  alarm.at = input.at;
  alarm.title = std::string(title);
  alarm.body = std::move(body);
  if (input.repeat_every_minutes) {
    // Minutes to milliseconds: 5 becomes 300,000.
    alarm.repeat_every_ms = static_cast<int64_t>(*input.repeat_every_minutes) * 60'000;
  }
  alarm.max_repeats = max_repeats;
  alarm.repeats = 0;
  // The first ring is due at the requested time itself, even when that is already past.
  alarm.next_at = input.at;
  alarm.ringing_since = std::nullopt;
  alarm.state = AlarmState::Scheduled;
  alarm.updated_at = now;
  alarm.starts_at = input.starts_at;
  alarm.completable = input.completable;
  alarm.completed = false;
  alarm.full_screen = input.full_screen;
  return alarm;
}

}  // namespace tobri::core::alarms
