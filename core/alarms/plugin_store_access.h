// PluginStoreAlarmPlugins, AlarmPlugins answered by the plug-in store: the
// live plug-in's manifest name and permissions, its enabled flag and blocked
// reason, and its stored grants.
#pragma once

#include <memory>

#include "core/alarms/alarm_plugins.h"
#include "core/plugins/plugin_store.h"

namespace tobri::core::alarms {

class PluginStoreAlarmPlugins final : public AlarmPlugins {
 public:
  explicit PluginStoreAlarmPlugins(std::shared_ptr<plugins::PluginStore> store) : store_(std::move(store)) {}

  // A row whose manifest does not read fails with the store's Storage error.
  Result<std::optional<AlarmPlugin>> get_plugin(std::string_view plugin_id) const override;
  Result<std::vector<StoredGrant>> list_grants(std::string_view plugin_id) const override;

 private:
  std::shared_ptr<plugins::PluginStore> store_;
};

}  // namespace tobri::core::alarms
