// AlarmService, the alarm part of Core: setting, cancelling and answering
// plug-in alarms, the once-a-second tick that makes them ring, come back or
// go missed, and the list of ringing alarms the pages show.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/alarms/alarm.h"
#include "core/alarms/alarm_plugins.h"
#include "core/alarms/alarm_store.h"
#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/plugins/plugin_store.h"

namespace tobri::core::alarms {

// What one tick did.
struct AlarmTick {
  bool wrote = false;  // an alarm was written
  // The plug-in rows that did not read and were not handed back before (see
  // AlarmService), for the caller to log.
  std::vector<plugins::UnreadablePlugin> unreadable;
  // The same for alarm rows.
  std::vector<UnreadableAlarm> unreadable_alarms;
};

// The ringing alarms of usable plug-ins, and the plug-in and alarm rows that
// did not read and were not handed back before, for the caller to log.
struct RingingList {
  std::vector<RingingAlarm> alarms;
  std::vector<plugins::UnreadablePlugin> unreadable;
  std::vector<UnreadableAlarm> unreadable_alarms;
};

// Every operation reads the clock once and derives every time it writes from
// that reading. Storage errors of the alarm store and of the plug-in records
// pass up unchanged, except in the tick and the ringing list: there a
// plug-in row that does not read (plugins::is_unreadable_row, an outside
// edit of the database) counts as a plug-in that is not usable, so its
// alarms wait and every other plug-in's go on; and an alarm row that does
// not read (AlarmStore::list_due hands it apart) is left alone, neither
// rung nor listed, while every other alarm goes on. Such a row is handed
// back beside their answer the first time either meets it, and again only
// once it has read (or left the due list) in between, so the caller warns
// once per damaged row and not at every tick.
//
// The rule that holds whatever the store holds: one damaged row, of an
// alarm or of a plug-in, never keeps another row's alarm from ringing, and
// a row that reads again is handled at the next tick like any other.
//
// Stored times are taken as they come: differences and sums of them
// saturate at the ends of 64 bits instead of wrapping, and a ringing since
// later than now (the clock set back) counts as a ring that starts now.
// Safe from any thread; no operation touches a window or writes a log line.
class AlarmService {
 public:
  AlarmService(std::shared_ptr<AlarmStore> store, std::shared_ptr<const AlarmPlugins> plugins,
               std::shared_ptr<const Clock> clock);

  // alarmSet: checks the request (alarm_from_input), deletes the plug-in's
  // done and missed alarms older than 7 days, refuses a new key past 100
  // active (scheduled or ringing) alarms with InvalidState "a plugin can have
  // at most 100 alarms", and stores the alarm as new, replacing one with the
  // same key whole. The purge stays done when the limit refuses.
  Result<PluginAlarm> set_plugin_alarm(std::string_view plugin_id, const AlarmInput& input);
  // alarmCancel: deletes the alarm in any state; the key is taken as given
  // (untrimmed). False when there was none.
  Result<bool> cancel_plugin_alarm(std::string_view plugin_id, std::string_view key);
  // Done (completed true) or dismiss (false). NotFound "alarm {key}"; done on
  // an alarm that is not completable is InvalidState "that alarm can't be
  // marked done", whatever its state; a done or missed alarm comes back
  // unchanged; otherwise it becomes done.
  Result<PluginAlarm> complete_plugin_alarm(std::string_view plugin_id, std::string_view key,
                                            bool completed);
  // Minutes outside 1–60 is InvalidInput "snooze for 1–60 minutes" before
  // anything is read; NotFound as above; a done or missed alarm is
  // InvalidState "that alarm is over"; otherwise the alarm is scheduled again
  // at now + minutes.
  Status snooze_plugin_alarm(std::string_view plugin_id, std::string_view key, uint32_t minutes);
  // One tick: a due scheduled alarm of a usable plug-in rings (missed when
  // more than an hour late; left alone while its plug-in is not usable or
  // its plug-in's row or its own does not read); an alarm that has rung
  // 60 s comes back one repeat interval later while repeats remain, else it
  // is missed; one ringing since later than now starts again now. Each
  // change is written at once; the first error ends the tick.
  Result<AlarmTick> tick_alarms();
  // The ringing alarms of usable plug-ins by ringing since (stable), a
  // ringing since later than now counted as now; those whose own row or
  // whose plug-in's row does not read are left out. Reads without the alarm
  // lock.
  Result<RingingList> list_ringing_alarms() const;
  // The plug-in when it is installed, lists `alarms` in its manifest, holds
  // it granted, is enabled and is not blocked; otherwise none. A row that
  // does not read fails with its Storage error.
  Result<std::optional<AlarmPlugin>> usable_alarm_plugin(std::string_view plugin_id) const;
  // When the tick next acts on an alarm, later than `after`
  // (AlarmStore::next_due), without the alarm lock.
  Result<NextDue> next_due(int64_t after) const;
  // Called after every alarm this service writes or deletes, with the alarm
  // lock held: it must not take it, nor wait on anything that does. One
  // listener; a second replaces the first.
  void on_change(std::function<void()> listener);
  // alarmList: every alarm of the plug-in by next at, then key, without the
  // alarm lock.
  Result<std::vector<PluginAlarm>> list_plugin_alarms(std::string_view plugin_id) const;

 private:
  const std::shared_ptr<AlarmStore> store_;
  const std::shared_ptr<const AlarmPlugins> plugins_;
  const std::shared_ptr<const Clock> clock_;
  // Serialises every read-modify-write of alarms; guards no data of its own.
  // Taken before the store lock, never together with the timer lock.
  std::mutex lock_;
  std::function<void()> changed_;  // the on_change listener, under lock_
  void changed() const {
    if (changed_) changed_();
  }

  // usable_alarm_plugin, with a row that does not read as none; the row is
  // added to `unreadable` unless it was handed back before.
  Result<std::optional<AlarmPlugin>> plugin_of_alarm(
      std::string_view plugin_id, std::vector<plugins::UnreadablePlugin>& unreadable) const;
  // The ids of the plug-in rows that did not read when last looked at and
  // were handed back so; an id leaves when its row reads (or is gone). Its
  // own lock, taken last (after lock_ in a tick) and held for one look.
  mutable std::mutex unreadable_lock_;
  mutable std::set<std::string, std::less<>> unreadable_;  // under unreadable_lock_

  // Forgets that these plug-in rows were handed back: the answer that held
  // them failed, so the next look tells them again.
  void take_back(const std::vector<plugins::UnreadablePlugin>& handed) const;
  // The alarm rows of `due` that did not read and were not handed back
  // before, recorded as handed back now. The tick (`settle`) also forgets
  // every recorded row that is not among them: it read, or it is no longer
  // due (deleted, or moved by an outside edit), so should it fail again
  // that is told anew. The ringing list only adds: a tick's list holds
  // every row of an earlier one.
  std::vector<UnreadableAlarm> unreadable_alarms(std::vector<UnreadableAlarm>& due, bool settle) const;
  // (plug-in id, key) of the alarm rows handed back so, under unreadable_lock_.
  mutable std::set<std::pair<std::string, std::string>> unreadable_alarms_;
};

// The number of scheduled or ringing alarms whose key is not `key`.
std::size_t count_active_alarms(const std::vector<PluginAlarm>& alarms, std::string_view key);

}  // namespace tobri::core::alarms
