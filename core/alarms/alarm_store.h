// AlarmStore, the store interface over table plugin_alarms that the alarm
// service works on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// A plugin_alarms row that does not read (a repeat count outside
// 0 … 2^32-1, a NULL where a value belongs, a column of another type, a
// state none of the four: an outside edit of the database), named by its
// plug-in id and key as their columns read as text (a NULL as the empty
// text).
struct UnreadableAlarm {
  std::string plugin_id;
  std::string key;
  CoreError error;  // Storage, naming the column
};

// The due and ringing alarms (AlarmStore::list_due), and apart from them
// the rows of the same select that do not read and the stray rows.
struct DueAlarms {
  std::vector<PluginAlarm> alarms;
  std::vector<UnreadableAlarm> unreadable;
};

// Every operation is one statement under the store lock and fails only with
// Storage. A row that cannot be read fails get and list_for_plugin whole;
// list_due hands it back apart, so one damaged row does not hide every other
// alarm from the tick. Rows are deleted outright.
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
  // alarm, by next at, plug-in id, key; the rows among them that do not read
  // apart, in the same order, and after them, apart too, the stray rows that
  // no state or time could bring into the list: a state none of the four
  // (compared exactly; get and list_for_plugin read such a text as done),
  // and a scheduled alarm whose next at is no number. Fails only when a
  // select itself does.
  virtual Result<DueAlarms> list_due(int64_t now) = 0;
  // When the tick acts on an alarm, as things stand: at each scheduled
  // alarm's next at, and at each ringing one's ringing since + 60,000 (0 for
  // a ringing alarm without one: the next tick gives it one). Of these times
  // the earliest later than `after`.
  virtual Result<NextDue> next_due(int64_t after) = 0;
  // Deletes the plug-in's done and missed alarms last changed before `cutoff`.
  virtual Status purge_finished(std::string_view plugin_id, int64_t cutoff) = 0;
};

}  // namespace tobri::core::alarms
