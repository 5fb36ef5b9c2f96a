// SqliteAlarmStore, the AlarmStore answered by the shared SqliteStore.
#pragma once

#include <memory>

#include "core/alarms/alarm_store.h"
#include "core/store/sqlite_store.h"

namespace tobri::core::alarms {

class SqliteAlarmStore final : public AlarmStore {
 public:
  explicit SqliteAlarmStore(std::shared_ptr<store::SqliteStore> store) : store_(std::move(store)) {}

  Status upsert(const PluginAlarm& alarm) override;
  Result<std::optional<PluginAlarm>> get(std::string_view plugin_id, std::string_view key) override;
  Result<bool> delete_alarm(std::string_view plugin_id, std::string_view key) override;
  Result<std::vector<PluginAlarm>> list_for_plugin(std::string_view plugin_id) override;
  Result<DueAlarms> list_due(int64_t now) override;
  Result<NextDue> next_due(int64_t after) override;
  Status purge_finished(std::string_view plugin_id, int64_t cutoff) override;

 private:
  std::shared_ptr<store::SqliteStore> store_;
};

// One selected row (the sixteen columns in table order) as an alarm.
Result<PluginAlarm> read_alarm_row(const store::Statement& stmt);

}  // namespace tobri::core::alarms
