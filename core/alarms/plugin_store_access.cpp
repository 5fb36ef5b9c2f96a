// The plug-in records as the alarms read them, through the plug-in store.
#include "core/alarms/plugin_store_access.h"

#include <algorithm>

namespace tobri::core::alarms {

// Reduces a plug-in store record to the facts the alarms need. A store error is passed on, while a
// plug-in that is not found is a success holding an empty optional, so the two stay distinct.
// Declaring the permission comes from the manifest; whether it is granted is read separately
// through list_grants.
Result<std::optional<AlarmPlugin>> PluginStoreAlarmPlugins::get_plugin(std::string_view plugin_id) const {
  auto found = store_->get_plugin(plugin_id);
  if (!found) return fail(std::move(found).error());
  if (!*found) return std::optional<AlarmPlugin>();
  const plugins::InstalledPlugin& p = **found;
  AlarmPlugin plugin;
  plugin.id = p.id;
  plugin.name = p.manifest.name;
  plugin.declares_alarms = std::find(p.manifest.permissions.begin(), p.manifest.permissions.end(),
                                     plugins::Permission::Alarms) != p.manifest.permissions.end();
  plugin.enabled = p.enabled;
  plugin.blocked = p.blocked.has_value();
  return std::optional<AlarmPlugin>(std::move(plugin));
}

Result<std::vector<StoredGrant>> PluginStoreAlarmPlugins::list_grants(std::string_view plugin_id) const {
  return store_->list_grants(plugin_id);
}

}  // namespace tobri::core::alarms
