// FakeAlarmPlugins, AlarmPlugins from a table a test fills in, for the alarm
// service's tests: plug-ins usable for alarms by default, each part of the
// usable rule switchable, and a lookup that can be made to fail.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "core/alarms/alarm_plugins.h"
#include "core/store/db_error.h"

namespace tobri::core::alarms::testing {

class FakeAlarmPlugins final : public AlarmPlugins {
 public:
  struct Entry {
    AlarmPlugin plugin;
    std::vector<StoredGrant> grants;
  };

  // A plug-in that declares and holds `alarms`, enabled and not blocked.
  Entry& add(const std::string& id, const std::string& name = "") {
    std::lock_guard lock(mutex_);
    Entry& e = entries_[id];
    e.plugin = AlarmPlugin{id, name.empty() ? "Plugin " + id : name, true, true, false};
    e.grants = {{plugins::Permission::Alarms, plugins::GrantState::Granted}};
    return e;
  }
  void remove(const std::string& id) {
    std::lock_guard lock(mutex_);
    entries_.erase(id);
  }
  void set_enabled(const std::string& id, bool enabled) {
    std::lock_guard lock(mutex_);
    entries_.at(id).plugin.enabled = enabled;
  }
  // Every lookup of this id fails with Storage.
  void fail_for(const std::string& id) {
    std::lock_guard lock(mutex_);
    failing_ = id;
  }

  Result<std::optional<AlarmPlugin>> get_plugin(std::string_view plugin_id) const override {
    std::lock_guard lock(mutex_);
    if (plugin_id == failing_) return fail(store::storage_error(SQLITE_IOERR, "disk I/O error"));
    auto it = entries_.find(std::string(plugin_id));
    if (it == entries_.end()) return std::optional<AlarmPlugin>();
    return std::optional<AlarmPlugin>(it->second.plugin);
  }
  Result<std::vector<StoredGrant>> list_grants(std::string_view plugin_id) const override {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::string(plugin_id));
    if (it == entries_.end()) return std::vector<StoredGrant>();
    return it->second.grants;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::string failing_;
};

}  // namespace tobri::core::alarms::testing
