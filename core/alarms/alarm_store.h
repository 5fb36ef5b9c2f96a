// AlarmStore, the store interface over table plugin_alarms that the alarm
// service works on.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/alarms/alarm.h"
#include "core/base/error.h"

namespace tobri::core::alarms {

// What waits for the tick (AlarmStore::next_due).
struct NextDue {
  std::optional<int64_t> at;  // the earliest time asked for; none when no alarm has one
  bool waiting = false;       // any alarm is scheduled or ringing, due or not

  friend bool operator==(const NextDue&, const NextDue&) = default;
};

// Every operation is one statement under the store lock and fails only with
// Storage. A row that cannot be read (a repeat count outside 0 … 2^32-1, a
// column of another type) fails the whole operation; lists come whole or not
// at all. Rows are deleted outright.
class AlarmStore {
 public:
  virtual ~AlarmStore() = default;

  // Inserts the alarm, or replaces the stored one with its plug-in id and key whole.
  virtual Status upsert(const PluginAlarm& alarm) = 0;
  virtual Result<std::optional<PluginAlarm>> get(std::string_view plugin_id, std::string_view key) = 0;
  // True when exactly one alarm was deleted.
  virtual Result<bool> delete_alarm(std::string_view plugin_id, std::string_view key) = 0;
  // The plug-in's alarms in every state, by next at, then key.
  virtual Result<std::vector<PluginAlarm>> list_for_plugin(std::string_view plugin_id) = 0;
  // The scheduled alarms due at `now` (next at <= now) and every ringing
  // alarm, by next at, plug-in id, key. The state texts compare exactly.
  virtual Result<std::vector<PluginAlarm>> list_due(int64_t now) = 0;
  // When the tick acts on an alarm, as things stand: at each scheduled
  // alarm's next at, and at each ringing one's ringing since + 60,000 (0 for
  // a ringing alarm without one: the next tick gives it one). Of these times
  // the earliest later than `after`.
  virtual Result<NextDue> next_due(int64_t after) = 0;
  // Deletes the plug-in's done and missed alarms last changed before `cutoff`.
  virtual Status purge_finished(std::string_view plugin_id, int64_t cutoff) = 0;
};

}  // namespace tobri::core::alarms
