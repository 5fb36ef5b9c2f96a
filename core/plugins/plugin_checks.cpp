// The plug-in checks and look-ups over the plug-in store.
#include "core/plugins/plugin_checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "core/plugins/builtin.h"
#include "core/plugins/declaration_checks.h"

namespace tobri::core::plugins {

// Decides whether a plug-in may act and looks up what it offers, reading the store on every call.
// The gates build on one another: load the record, check that it is usable, then look at the
// grant; a service look-up ends in the same usability check of its provider. The first failing
// step decides the error, so the order of steps is part of what callers see. A passed gate hands
// back the loaded record.
Result<InstalledPlugin> require_usable_plugin(PluginStore& store, std::string_view id) {
  auto plugin = load_plugin(store, id);
  if (!plugin) return plugin;
  const std::string& name = plugin->manifest.name;
  // Tested before the switch because blocking also turns the plug-in off; the other way round, a
  // blocked plug-in would be reported as merely turned off.
  if (plugin->blocked) {
    return fail(CoreError::invalid_state(
        fmt::format("{} was removed by Tobri Galdrum for safety: {}", name, *plugin->blocked)));
  }
  if (!plugin->enabled) return fail(CoreError::invalid_state(fmt::format("{} is turned off", name)));
  return plugin;
}

Result<InstalledPlugin> require_permission(PluginStore& store, std::string_view id,
                                           Permission permission) {
  auto plugin = require_usable_plugin(store, id);
  if (!plugin) return plugin;
  const std::string& name = plugin->manifest.name;
  const std::string_view permission_text = permission_name(permission);
  const auto grant = std::find_if(plugin->grants.begin(), plugin->grants.end(),
                                  [&](const PermissionGrant& g) { return g.permission == permission; });
  if (grant == plugin->grants.end()) {
    return fail(CoreError::permission_denied(
        fmt::format("{} didn't declare the \"{}\" permission", name, permission_text)));
  }
  switch (grant->state) {
    case GrantState::Granted:
      return plugin;
    case GrantState::Denied:
      return fail(CoreError::permission_denied(
          fmt::format("{} isn't allowed \"{}\" (Customize → Plugins)", name, permission_text)));
    // Leaves the switch for the last return, whose error carries only the permission's name, such
    // as clipboard:read, and not a sentence.
    case GrantState::Ask:
      break;
  }
  return fail(CoreError::permission_required(std::string(permission_text)));
}

Result<PluginList> list_plugins(PluginStore& store) {
  auto list = store.list_plugins();
  if (!list) return list;
  for (InstalledPlugin& plugin : list->plugins) {
    // The record is moved out and its slot refilled below; a failure for one plug-in gives up the
    // whole list.
    auto full = attach_grants(store, std::move(plugin));
    if (!full) return fail(std::move(full).error());
    plugin = std::move(full).value();
  }
  // All plug-ins that are not built in tie at the largest rank, so the sort must be stable to keep
  // the store's order among them.
  std::stable_sort(list->plugins.begin(), list->plugins.end(),
                   [](const InstalledPlugin& a, const InstalledPlugin& b) {
                     constexpr auto kLast = std::numeric_limits<std::size_t>::max();
                     return builtin_rank(a.id).value_or(kLast) < builtin_rank(b.id).value_or(kLast);
                   });
  return list;
}

Result<InstalledPlugin> block_plugin(PluginStore& store, const Clock& clock, std::string_view id,
                                     const std::optional<std::string>& reason) {
  const std::int64_t now = clock.now_ms();
  auto changed = store.set_blocked(id, reason, now);
  if (!changed) return fail(std::move(changed).error());
  if (!*changed) return fail(CoreError::not_found("plugin", std::string(id)));
  // Read again so the answer shows everything the change touched, such as the switch and the time.
  // An error from this read does not mean the change was refused.
  return load_plugin(store, id);
}

Result<InstalledPlugin> install_folder_plugin(const InstallContext& ctx, std::string_view folder,
                                              std::string_view manifest_text,
                                              std::string_view app_version) {
  return install_plugin(ctx, PluginSource::folder(std::string(folder)), manifest_text, app_version);
}

Result<PickedFile> get_plugin_file(PluginStore& store, std::string_view plugin_id,
                                   std::string_view handle) {
  auto file = store.file_get(plugin_id, handle);
  if (!file) return fail(std::move(file).error());
  // The outer result tells of a store failure, the inner optional of a handle this plug-in does
  // not have.
  if (!*file) return fail(CoreError::not_found("file", std::string(handle)));
  return std::move(**file);
}

Result<ResolvedService> resolve_service(PluginStore& store, std::string_view service_id) {
  const auto slash = service_id.find('/');
  // npos is tested first: npos + 1 wraps to 0, and the whole id would be checked as a key. A slash
  // at 0 means an empty provider id.
  if (slash == std::string_view::npos || slash == 0 ||
      !is_valid_service_key(service_id.substr(slash + 1))) {
    return fail(CoreError::invalid_input(fmt::format("unknown service \"{}\"", service_id)));
  }
  const std::string_view provider_id = service_id.substr(0, slash);
  const std::string key(service_id.substr(slash + 1));

  ProvidedService service;
  {
    auto provider = store.get_plugin(provider_id);
    if (!provider) return fail(std::move(provider).error());
    if (!*provider) {
      return fail(CoreError::invalid_state(fmt::format("{} isn't installed", service_id)));
    }
    const auto& provides = (*provider)->manifest.provides;
    const auto it = provides.find(key);
    if (it == provides.end()) {
      return fail(CoreError::invalid_state(
          fmt::format("{} doesn't provide {}", (*provider)->manifest.name, key)));
    }
    // Copied, since the provider record ends with this block.
    service = it->second;
  }
  // Comes after the key look-up, so a key the provider lacks is reported even when the provider is
  // turned off.
  auto usable = require_usable_plugin(store, provider_id);
  if (!usable) return fail(std::move(usable).error());
  return ResolvedService{std::move(usable).value(), std::move(service)};
}

}  // namespace tobri::core::plugins
