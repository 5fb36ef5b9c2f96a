// The plug-in alarm records: PluginAlarm (one row of plugin_alarms), its
// states, AlarmInput (what a plug-in asks for) and RingingAlarm (one ringing
// alarm as the pages list it), with the limits the alarm rules use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tobri::core::alarms {

// Stored as "scheduled", "ringing", "done", "missed". Done and missed are final.
enum class AlarmState : uint8_t { Scheduled, Ringing, Done, Missed };

std::string_view alarm_state_name(AlarmState state);
// The exact stored text; any other text reads as Done.
AlarmState alarm_state_from_text(std::string_view text);

// One alarm, its fields in the order of the table's columns. Times are Unix ms.
struct PluginAlarm {
  std::string plugin_id;                   // the owning plug-in's manifest id
  std::string key;                         // trimmed, 1–64 bytes, unique per plug-in
  int64_t at = 0;                          // when the plug-in asked it to ring
  std::string title;                       // trimmed, 1–64 characters
  std::optional<std::string> body;         // trimmed, at most 240 characters; never empty
  std::optional<int64_t> repeat_every_ms;  // none: the alarm does not repeat
  uint32_t max_repeats = 0;                // 0–10; 0 when it does not repeat
  uint32_t repeats = 0;                    // comebacks so far
  int64_t next_at = 0;                     // when it rings next
  std::optional<int64_t> ringing_since;    // set only while ringing
  AlarmState state = AlarmState::Scheduled;
  int64_t updated_at = 0;                  // the last change
  std::optional<int64_t> starts_at;        // shown with the alarm; no effect on ringing
  bool completable = false;                // the user may mark it done
  bool completed = false;                  // the user marked it done
  bool full_screen = false;                // rings in the overlay instead of the panel

  friend bool operator==(const PluginAlarm&, const PluginAlarm&) = default;
};

// A plug-in's request, as its alarmSet call carries it.
struct AlarmInput {
  std::string key;
  int64_t at = 0;
  std::string title;
  std::optional<std::string> body;
  std::optional<uint32_t> repeat_every_minutes;
  std::optional<uint32_t> max_repeats;  // none: 3 when the alarm repeats
  std::optional<int64_t> starts_at;
  bool completable = false;
  bool full_screen = false;
};

// One ringing alarm of a usable plug-in.
struct RingingAlarm {
  std::string plugin_id;
  std::string plugin_name;  // the plug-in manifest's name
  std::string key;
  int64_t at = 0;
  std::string title;
  std::optional<std::string> body;
  int64_t ringing_since = 0;  // the alarm's, or the time of the listing when it has none
  std::optional<int64_t> starts_at;
  bool completable = false;
  bool full_screen = false;

  friend bool operator==(const RingingAlarm&, const RingingAlarm&) = default;
};

// The limits of the alarm rules.
inline constexpr std::size_t kMaxKeyBytes = 64;
inline constexpr std::size_t kMaxTitleChars = 64;
inline constexpr std::size_t kMaxBodyChars = 240;
inline constexpr int64_t kMaxLateMs = 3'600'000;             // an alarm may be set an hour back
inline constexpr int64_t kMaxAheadMs = 34'560'000'000;       // and at most 400 days ahead
inline constexpr uint32_t kMaxRepeatMinutes = 60;
inline constexpr uint32_t kDefaultMaxRepeats = 3;
inline constexpr uint32_t kMaxRepeatsLimit = 10;
inline constexpr std::size_t kMaxActiveAlarms = 100;         // scheduled or ringing, per plug-in
inline constexpr int64_t kFinishedKeptMs = 604'800'000;      // done and missed alarms: 7 days
inline constexpr int64_t kRingMs = 60'000;                   // an unanswered ring ends after this
inline constexpr int64_t kMissedAfterMs = 3'600'000;         // found later than this: missed
inline constexpr uint32_t kMaxSnoozeMinutes = 60;

}  // namespace tobri::core::alarms
