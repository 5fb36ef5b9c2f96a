// Install, load and the grant lists, over the plug-in store. None of these
// holds the store lock across its steps: each store call locks for itself.
#include "core/plugins/install.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/plugins/builtin.h"
#include "core/plugins/declaration_checks.h"
#include "core/plugins/validate.h"

namespace tobri::core::plugins {
namespace {

// The provider's scopes for a used service id, or null when they cannot be
// found: no "/", an empty provider id, a bad service key, no live provider
// (or one whose row does not read) or no such service.
Result<std::optional<OrderedMap<ScopeSpec>>> provider_scopes(PluginStore& store,
                                                             std::string_view service_id) {
  using Scopes = std::optional<OrderedMap<ScopeSpec>>;
  const auto slash = service_id.find('/');
  if (slash == std::string_view::npos || slash == 0) return Scopes();
  const std::string_view provider_id = service_id.substr(0, slash);
  const std::string_view key = service_id.substr(slash + 1);
  if (!is_valid_service_key(key)) return Scopes();
  auto provider = store.get_plugin(provider_id);
  if (!provider) {
    if (is_unreadable_row(provider.error())) return Scopes();
    return fail(std::move(provider).error());
  }
  if (!*provider) return Scopes();
  const auto& provides = (*provider)->manifest.provides;
  const auto it = provides.find(std::string(key));
  if (it == provides.end()) return Scopes();
  return Scopes(it->second.scopes);
}

// What an install does with a stored row of the id that does not read.
enum class UnreadableRow {
  Refused,   // its storage error is the answer; the row stays as it is
  Replaced,  // it is written anew, keeping its switch and install time
};

// The switch and install time the install keeps: those of the live row,
// read alone when the whole row does not; none for a first install.
Result<std::optional<PluginRowState>> kept_state(PluginStore& store, std::string_view id,
                                                 const Result<std::optional<InstalledPlugin>>& existing) {
  using Kept = std::optional<PluginRowState>;
  if (!existing) return store.get_plugin_state(id);
  if (!*existing) return Kept();
  return Kept(PluginRowState{(*existing)->enabled, (*existing)->installed_at});
}

Result<InstalledPlugin> install_over(const InstallContext& ctx, const PluginSource& source,
                                     std::string_view manifest_text, std::string_view running_version,
                                     UnreadableRow unreadable);

}  // namespace

Result<Manifest> parse_checked_manifest(std::string_view manifest_text,
                                        std::string_view running_version) {
  auto manifest = validate_manifest(manifest_text);
  if (!manifest) return manifest;
  if (!manifest->min_app_version) return manifest;
  const std::string& needed = *manifest->min_app_version;
  const auto running = parse_version(running_version);
  const auto minimum = parse_version(needed);
  if (running && minimum && *running >= *minimum) return manifest;
  return fail(CoreError::invalid_input(
      fmt::format("{} needs Tobri Galdrum {} or newer", manifest->name, needed)));
}

Result<InstalledPlugin> install_plugin(const InstallContext& ctx, const PluginSource& source,
                                       std::string_view manifest_text,
                                       std::string_view running_version) {
  return install_over(ctx, source, manifest_text, running_version, UnreadableRow::Refused);
}

namespace {

Result<InstalledPlugin> install_over(const InstallContext& ctx, const PluginSource& source,
                                     std::string_view manifest_text, std::string_view running_version,
                                     UnreadableRow unreadable) {
  auto manifest = parse_checked_manifest(manifest_text, running_version);
  if (!manifest) return fail(std::move(manifest).error());
  if (is_builtin_plugin_id(manifest->id) && !source.is_bundled()) {
    return fail(CoreError::invalid_input(fmt::format("{} is a built-in plugin's id", manifest->id)));
  }
  const std::int64_t now = ctx.clock.now_ms();

  // A row that does not read holds the user's switch and install time all the
  // same: a reinstall over it must not pass for a first install.
  auto existing = ctx.store.get_plugin(manifest->id);
  if (!existing && (unreadable == UnreadableRow::Refused || !is_unreadable_row(existing.error()))) {
    return fail(std::move(existing).error());
  }
  auto before = kept_state(ctx.store, manifest->id, existing);
  if (!before) return fail(std::move(before).error());

  InstalledPlugin record;
  record.id = manifest->id;
  record.manifest = std::move(manifest).value();
  record.source = source;
  record.enabled = *before ? (*before)->enabled : true;
  record.installed_at = *before ? (*before)->installed_at : now;
  record.updated_at = now;

  if (auto ok = ctx.store.upsert_plugin(record); !ok) return fail(std::move(ok).error());

  auto rows = ctx.store.list_grants(record.id);
  if (!rows) return fail(std::move(rows).error());
  std::vector<std::string> stored;
  for (const auto& [permission, state] : *rows) stored.emplace_back(permission_name(permission));
  for (Permission p : install_time_grants(record.manifest.permissions, stored)) {
    if (auto ok = ctx.store.set_permission_grant(record.id, p, GrantState::Granted, now); !ok) {
      return fail(std::move(ok).error());
    }
  }
  return load_plugin(ctx.store, record.id);
}

}  // namespace

Result<InstalledPlugin> load_plugin(PluginStore& store, std::string_view id) {
  auto record = store.get_plugin(id);
  if (!record) return fail(std::move(record).error());
  if (!*record) return fail(CoreError::not_found("plugin", std::string(id)));
  return attach_grants(store, std::move(**record));
}

Result<InstalledPlugin> attach_grants(PluginStore& store, InstalledPlugin plugin) {
  auto rows = store.list_grants(plugin.id);
  if (!rows) return fail(std::move(rows).error());
  std::vector<PermissionGrant> grants;
  for (Permission p : plugin.manifest.permissions) {
    PermissionGrant g{p, GrantState::Ask};
    for (const auto& [permission, state] : *rows) {
      if (permission == p) {
        g.state = state;
        break;
      }
    }
    grants.push_back(g);
  }

  auto scope_rows = store.list_scope_grants(plugin.id);
  if (!scope_rows) return fail(std::move(scope_rows).error());
  std::vector<ScopeGrant> scope_grants;
  for (const auto& [service, scopes] : plugin.manifest.uses) {
    if (find_builtin_service(service)) continue;
    auto declared = provider_scopes(store, service);
    if (!declared) return fail(std::move(declared).error());
    for (const std::string& scope : scopes) {
      const ScopeSpec* spec = nullptr;
      if (*declared) {
        const auto it = (*declared)->find(scope);
        if (it != (*declared)->end()) spec = &it->second;
      }
      ScopeGrant g;
      g.service = service;
      g.scope = scope;
      g.text = spec ? std::optional<std::string>(spec->text) : std::nullopt;
      g.sensitive = spec ? spec->sensitive : false;
      g.state = spec && !spec->sensitive ? GrantState::Granted : GrantState::Ask;
      const std::string key = scope_grant_key(service, scope);
      for (const auto& [stored_key, state] : *scope_rows) {
        if (stored_key == key) {
          g.state = state;
          break;
        }
      }
      scope_grants.push_back(std::move(g));
    }
  }
  plugin.grants = std::move(grants);
  plugin.scope_grants = std::move(scope_grants);
  return plugin;
}

bool manifest_eq(const Manifest& a, const Manifest& b) { return a == b; }

Result<std::vector<RewrittenBuiltin>> sync_builtin_plugins(const InstallContext& ctx) {
  std::vector<RewrittenBuiltin> rewritten;
  for (const BuiltinPlugin& builtin : BUILTIN_PLUGINS) {
    const std::string text = builtin_manifest(builtin);
    auto stored = ctx.store.get_plugin(builtin.id);
    if (!stored && !is_unreadable_row(stored.error())) return fail(std::move(stored).error());
    if (stored && *stored && (*stored)->source.is_bundled()) {
      auto built = validate_manifest(text);
      if (built && manifest_eq(*built, (*stored)->manifest)) continue;
    }
    // The built-in records are the app's own: one whose row no longer reads
    // is written anew rather than refuse the start, and the caller is told.
    auto installed = install_over(ctx, PluginSource::bundled(), text, "0.0.0", UnreadableRow::Replaced);
    if (!installed) return fail(std::move(installed).error());
    if (!stored) rewritten.push_back({std::string(builtin.id), std::move(stored).error()});
  }
  return rewritten;
}

}  // namespace tobri::core::plugins
