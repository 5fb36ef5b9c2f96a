// PluginService's operations, each handed to the function that does it.
#include "core/plugins/plugin_service.h"

namespace tobri::core::plugins {

// Passes each call on to the free function of the same name, adding the store, widget store or
// clock that it needs. The plugins:: prefix is required: without it the name would find the member
// itself, which hides the free function. Install operations get a context with store and clock,
// storage operations and setting a pill one that also has the widget store, and the rest take the
// store directly. Errors come back unchanged.
Result<InstalledPlugin> PluginService::install_plugin(const PluginSource& source,
                                                      std::string_view manifest_text,
                                                      std::string_view running_version) const {
  return plugins::install_plugin(install_context(), source, manifest_text, running_version);
}

Result<InstalledPlugin> PluginService::install_folder_plugin(std::string_view folder,
                                                             std::string_view manifest_text,
                                                             std::string_view app_version) const {
  return plugins::install_folder_plugin(install_context(), folder, manifest_text, app_version);
}

Result<InstalledPlugin> PluginService::load_plugin(std::string_view id) const {
  return plugins::load_plugin(*store_, id);
}

// Takes the record by value and moves it on, so a caller that passes an rvalue pays for no copy.
Result<InstalledPlugin> PluginService::attach_grants(InstalledPlugin plugin) const {
  return plugins::attach_grants(*store_, std::move(plugin));
}

Result<PluginList> PluginService::list_plugins() const { return plugins::list_plugins(*store_); }

Result<InstalledPlugin> PluginService::require_usable_plugin(std::string_view id) const {
  return plugins::require_usable_plugin(*store_, id);
}

Result<InstalledPlugin> PluginService::require_permission(std::string_view id,
                                                          Permission permission) const {
  return plugins::require_permission(*store_, id, permission);
}

// Const here only means that the service's pointers stay the same; the store behind them is
// changed. The clock is handed over unread, and the time is taken inside the free function.
Result<InstalledPlugin> PluginService::block_plugin(std::string_view id,
                                                    const std::optional<std::string>& reason) const {
  return plugins::block_plugin(*store_, *clock_, id, reason);
}

Result<PickedFile> PluginService::get_plugin_file(std::string_view plugin_id,
                                                  std::string_view handle) const {
  return plugins::get_plugin_file(*store_, plugin_id, handle);
}

Result<ResolvedService> PluginService::resolve_service(std::string_view service_id) const {
  return plugins::resolve_service(*store_, service_id);
}

// The optional inside the result lets no value be told apart from a JSON null, and both from a
// failure.
Result<std::optional<nlohmann::ordered_json>> PluginService::storage_get(
    std::string_view plugin_id, const std::optional<std::string>& widget_id,
    std::string_view key) const {
  return plugins::storage_get(storage_context(), plugin_id, widget_id, key);
}

Status PluginService::storage_set(std::string_view plugin_id,
                                  const std::optional<std::string>& widget_id, std::string_view key,
                                  const nlohmann::ordered_json& value) const {
  return plugins::storage_set(storage_context(), plugin_id, widget_id, key, value);
}

Result<bool> PluginService::storage_delete(std::string_view plugin_id,
                                           const std::optional<std::string>& widget_id,
                                           std::string_view key) const {
  return plugins::storage_delete(storage_context(), plugin_id, widget_id, key);
}

Result<std::vector<std::string>> PluginService::storage_keys(
    std::string_view plugin_id, const std::optional<std::string>& widget_id) const {
  return plugins::storage_keys(storage_context(), plugin_id, widget_id);
}

// Needs the storage context, unlike clearing, which works with the store alone.
Result<PillClaim> PluginService::set_pill(std::string_view plugin_id, const PillInput& input) const {
  return plugins::set_pill(storage_context(), plugin_id, input);
}

Status PluginService::clear_pill(std::string_view plugin_id) const {
  return plugins::clear_pill(*store_, plugin_id);
}

// Uses the same kind of context as an ordinary install, so built-in records take their times from
// the same clock.
Result<std::vector<RewrittenBuiltin>> PluginService::sync_builtin_plugins() const {
  return plugins::sync_builtin_plugins(install_context());
}

}  // namespace tobri::core::plugins
