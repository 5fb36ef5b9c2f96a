// The alarm rules over the alarm store and the plug-in records.
#include "core/alarms/alarm_service.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "core/alarms/alarm_input.h"
#include "core/base/saturating.h"

namespace tobri::core::alarms {
namespace {

// The two end states. Completing an alarm in one of them returns it unchanged, snoozing it is
// refused, and a tick does not act on it.
bool is_over(AlarmState state) { return state == AlarmState::Done || state == AlarmState::Missed; }

// The stored alarm, or NotFound {"alarm", key}.
Result<PluginAlarm> existing_alarm(AlarmStore& store, std::string_view plugin_id, std::string_view key) {
  // Two layers: a failed Result is a storage error, an empty optional means there is no such row.
  // Callers hold lock_, so no other write of this service falls between this read and their
  // upsert.
  auto found = store.get(plugin_id, key);
  if (!found) return fail(std::move(found).error());
  if (!*found) return fail(CoreError::not_found("alarm", std::string(key)));
  return std::move(**found);
}

}  // namespace

AlarmService::AlarmService(std::shared_ptr<AlarmStore> store, std::shared_ptr<const AlarmPlugins> plugins,
                           std::shared_ptr<const Clock> clock)
    : store_(std::move(store)), plugins_(std::move(plugins)), clock_(std::move(clock)) {}

// The alarm being set is left out because storing it replaces its row. With 100 active alarms,
// setting one of them again counts 99 and passes, while a new key counts 100 and is refused.
std::size_t count_active_alarms(const std::vector<PluginAlarm>& alarms, std::string_view key) {
  return static_cast<std::size_t>(std::count_if(alarms.begin(), alarms.end(), [&](const PluginAlarm& a) {
    return (a.state == AlarmState::Scheduled || a.state == AlarmState::Ringing) && a.key != key;
  }));
}

Result<PluginAlarm> AlarmService::set_plugin_alarm(std::string_view plugin_id, const AlarmInput& input) {
  // Held from the count to the upsert; otherwise two threads could both count 99 and both add an
  // alarm.
  std::lock_guard lock(lock_);
  const int64_t now = clock_->now_ms();
  auto alarm = alarm_from_input(plugin_id, input, now);
  // A bad request ends here, before the purge, so it changes nothing in the store.
  if (!alarm) return alarm;
  if (auto purged = store_->purge_finished(plugin_id, now - kFinishedKeptMs); !purged) {
    return fail(std::move(purged).error());
  }
  auto existing = store_->list_for_plugin(plugin_id);
  if (!existing) return fail(std::move(existing).error());
  // Compares the trimmed key from alarm_from_input, the one that is stored, not the key as the
  // request gave it.
  if (count_active_alarms(*existing, alarm->key) >= kMaxActiveAlarms) {
    return fail(CoreError::invalid_state(fmt::format("a plugin can have at most {} alarms", kMaxActiveAlarms)));
  }
  if (auto stored = store_->upsert(*alarm); !stored) return fail(std::move(stored).error());
  changed();
  return alarm;
}

Result<bool> AlarmService::cancel_plugin_alarm(std::string_view plugin_id, std::string_view key) {
  std::lock_guard lock(lock_);
  auto deleted = store_->delete_alarm(plugin_id, key);
  // The listener hears of a real deletion only; a storage error or a missing key leaves it
  // uncalled.
  if (deleted && *deleted) changed();
  return deleted;
}

Result<PluginAlarm> AlarmService::complete_plugin_alarm(std::string_view plugin_id, std::string_view key,
                                                        bool completed) {
  std::lock_guard lock(lock_);
  const int64_t now = clock_->now_ms();
  auto found = existing_alarm(*store_, plugin_id, key);
  if (!found) return fail(std::move(found).error());
  PluginAlarm alarm = std::move(*found);
  // Comes before the is_over check, so marking a missed, non-completable alarm as done is refused
  // instead of returning it unchanged.
  if (completed && !alarm.completable) {
    return fail(CoreError::invalid_state("that alarm can't be marked done"));
  }
  // No write and no listener call; updated_at stays too, so answering a finished alarm does not
  // postpone its purge.
  if (is_over(alarm.state)) return alarm;
  alarm.state = AlarmState::Done;
  alarm.completed = completed;
  alarm.ringing_since = std::nullopt;
  alarm.updated_at = now;
  if (auto stored = store_->upsert(alarm); !stored) return fail(std::move(stored).error());
  changed();
  return alarm;
}

Status AlarmService::snooze_plugin_alarm(std::string_view plugin_id, std::string_view key, uint32_t minutes) {
  if (minutes < 1 || minutes > kMaxSnoozeMinutes) {
    return fail(CoreError::invalid_input("snooze for 1–60 minutes"));
  }
  std::lock_guard lock(lock_);
  const int64_t now = clock_->now_ms();
  auto found = existing_alarm(*store_, plugin_id, key);
  if (!found) return fail(std::move(found).error());
  PluginAlarm alarm = std::move(*found);
  if (is_over(alarm.state)) return fail(CoreError::invalid_state("that alarm is over"));
  alarm.state = AlarmState::Scheduled;
  alarm.ringing_since = std::nullopt;
  // Only the next ring moves: `at` and `repeats` stay, so a snooze uses up no repeat.
  alarm.next_at = now + static_cast<int64_t>(minutes) * 60'000;
  alarm.updated_at = now;
  auto stored = store_->upsert(alarm);
  if (stored) changed();
  return stored;
}

Result<AlarmTick> AlarmService::tick_alarms() {
  std::lock_guard lock(lock_);
  const int64_t now = clock_->now_ms();
  auto due = store_->list_due(now);
  if (!due) return fail(std::move(due).error());
  AlarmTick tick;
  // A tick that fails hands nothing back: what it met is told by the next.
  const auto failed = [&](CoreError error) {
    // plugin_of_alarm has already recorded these ids as handed back, but the error return drops
    // `tick`. Without this, the rows would go unreported until they had read once and failed
    // again.
    take_back(tick.unreadable);
    return fail(std::move(error));
  };
  // Alarm rows that do not read are left as they are (due->unreadable):
  // each waits alone, and the rest go on (see the class comment).
  for (PluginAlarm& alarm : due->alarms) {
    // Hides the member function changed(), which is why the call below needs `this->`.
    bool changed = false;
    if (alarm.state == AlarmState::Scheduled) {
      // Looked up for scheduled alarms only: one that already rings still times out after its
      // plug-in is turned off.
      auto usable = plugin_of_alarm(alarm.plugin_id, tick.unreadable);
      if (!usable) return failed(std::move(usable).error());
      if (!*usable) continue;  // looked at again on the next tick
      // Exactly an hour late still rings; 1 ms more is missed. A next_at at the 64-bit minimum
      // saturates to the largest difference and so counts as missed.
      if (saturating_sub(now, alarm.next_at) > kMissedAfterMs) {
        alarm.state = AlarmState::Missed;
      } else {
        alarm.state = AlarmState::Ringing;
        // Counted from this tick, not from next_at, so a late alarm still gets its full ring time.
        alarm.ringing_since = now;
      }
      changed = true;
    } else if (alarm.state == AlarmState::Ringing) {
      if (!alarm.ringing_since || *alarm.ringing_since > now) {
        // A ringing row without a start, or with one still to come (the
        // clock was set back), rings from this tick on, so it too times out.
        alarm.ringing_since = now;
        changed = true;
      } else if (saturating_sub(now, *alarm.ringing_since) >= kRingMs) {
        alarm.ringing_since = std::nullopt;
        // `repeats` counts the returns, not the first ring: with max_repeats 2 the alarm rings at
        // repeats 0, 1 and 2, three times in all, and is then missed.
        if (alarm.repeat_every_ms && alarm.repeats < alarm.max_repeats) {
          alarm.repeats += 1;
          // The interval runs from the end of the ring. A five-minute repeat that started ringing
          // at t and is ended at t + 60,000 is next due at t + 360,000.
          alarm.next_at = saturating_add(now, *alarm.repeat_every_ms);
          alarm.state = AlarmState::Scheduled;
        } else {
          alarm.state = AlarmState::Missed;
        }
        changed = true;
      }
    }
    if (!changed) continue;
    alarm.updated_at = now;
    if (auto stored = store_->upsert(alarm); !stored) return failed(std::move(stored).error());
    tick.wrote = true;
    this->changed();
  }
  // Alarm rows are recorded only here, after the last point where the tick can fail, so `failed`
  // has just the plug-in rows to take back.
  tick.unreadable_alarms = unreadable_alarms(due->unreadable, true);
  return tick;
}

Result<RingingList> AlarmService::list_ringing_alarms() const {
  const int64_t now = clock_->now_ms();
  auto due = store_->list_due(now);
  if (!due) return fail(std::move(due).error());
  RingingList list;
  std::vector<RingingAlarm>& ringing = list.alarms;
  for (PluginAlarm& alarm : due->alarms) {
    if (alarm.state != AlarmState::Ringing) continue;
    auto usable = plugin_of_alarm(alarm.plugin_id, list.unreadable);
    if (!usable) {
      take_back(list.unreadable);
      return fail(std::move(usable).error());
    }
    if (!*usable) continue;
    RingingAlarm entry;
    // Moved only after the plug-in lookup above, which still needed the id.
    entry.plugin_id = std::move(alarm.plugin_id);
    entry.plugin_name = std::move((*usable)->name);
    entry.key = std::move(alarm.key);
    entry.at = alarm.at;
    entry.title = std::move(alarm.title);
    entry.body = std::move(alarm.body);
    // A start still to come counts from now, as the tick will have it.
    entry.ringing_since = std::min(alarm.ringing_since.value_or(now), now);
    entry.starts_at = alarm.starts_at;
    entry.completable = alarm.completable;
    entry.full_screen = alarm.full_screen;
    ringing.push_back(std::move(entry));
  }
  std::stable_sort(ringing.begin(), ringing.end(), [](const RingingAlarm& a, const RingingAlarm& b) {
    return a.ringing_since < b.ringing_since;
  });
  list.unreadable_alarms = unreadable_alarms(due->unreadable, false);
  return list;
}

Result<std::optional<AlarmPlugin>> AlarmService::usable_alarm_plugin(std::string_view plugin_id) const {
  auto plugin = plugins_->get_plugin(plugin_id);
  if (!plugin) return plugin;
  // Settled from the record alone, which spares the grants read.
  if (!*plugin || !(*plugin)->declares_alarms) return std::optional<AlarmPlugin>();
  auto grants = plugins_->list_grants(plugin_id);
  if (!grants) return fail(std::move(grants).error());
  const bool granted = std::any_of(grants->begin(), grants->end(), [](const StoredGrant& g) {
    return g.first == plugins::Permission::Alarms && g.second == plugins::GrantState::Granted;
  });
  // Tested after the grants were read, so a failing grants read is an error even for a disabled or
  // blocked plug-in.
  if (!granted || !(*plugin)->enabled || (*plugin)->blocked) return std::optional<AlarmPlugin>();
  return plugin;
}

Result<std::optional<AlarmPlugin>> AlarmService::plugin_of_alarm(
    std::string_view plugin_id, std::vector<plugins::UnreadablePlugin>& unreadable) const {
  // Read before unreadable_lock_ is taken, so that lock is not held during store access.
  auto usable = usable_alarm_plugin(plugin_id);
  if (!usable && !plugins::is_unreadable_row(usable.error())) return usable;
  std::lock_guard lock(unreadable_lock_);
  if (usable) {
    // Read again (or gone): should it stop reading later, that is told anew.
    if (auto known = unreadable_.find(plugin_id); known != unreadable_.end()) unreadable_.erase(known);
    return usable;
  }
  // True only for an id not yet recorded: over five ticks with the same damaged row, the first
  // adds it to `unreadable` and the other four stay silent.
  if (unreadable_.emplace(plugin_id).second) {
    unreadable.push_back({std::string(plugin_id), std::move(usable).error()});
  }
  return std::optional<AlarmPlugin>();
}

void AlarmService::take_back(const std::vector<plugins::UnreadablePlugin>& handed) const {
  std::lock_guard lock(unreadable_lock_);
  // `handed` holds just the ids this answer added, so rows told by an earlier answer stay
  // recorded.
  for (const plugins::UnreadablePlugin& row : handed) {
    if (auto known = unreadable_.find(row.id); known != unreadable_.end()) unreadable_.erase(known);
  }
}

std::vector<UnreadableAlarm> AlarmService::unreadable_alarms(std::vector<UnreadableAlarm>& due,
                                                             bool settle) const {
  std::vector<UnreadableAlarm> fresh;
  std::lock_guard lock(unreadable_lock_);
  std::set<std::pair<std::string, std::string>> seen;
  for (UnreadableAlarm& row : due) {
    std::pair<std::string, std::string> id{row.plugin_id, row.key};
    // The id was copied out of the row above because the row is moved away here.
    if (unreadable_alarms_.insert(id).second) fresh.push_back(std::move(row));
    if (settle) seen.insert(std::move(id));
  }
  // With A and B recorded and B and C due, C is fresh and the record becomes B and C, forgetting
  // A. Without `settle` it would hold all three.
  if (settle) unreadable_alarms_ = std::move(seen);
  return fresh;
}

Result<std::vector<PluginAlarm>> AlarmService::list_plugin_alarms(std::string_view plugin_id) const {
  return store_->list_for_plugin(plugin_id);
}

}  // namespace tobri::core::alarms

namespace tobri::core::alarms {

Result<NextDue> AlarmService::next_due(int64_t after) const { return store_->next_due(after); }

void AlarmService::on_change(std::function<void()> listener) {
  // Keeps the listener from being replaced while an operation calls it. The mutex is not
  // recursive, so a listener must not call on_change itself.
  std::lock_guard lock(lock_);
  changed_ = std::move(listener);
}

}  // namespace tobri::core::alarms
