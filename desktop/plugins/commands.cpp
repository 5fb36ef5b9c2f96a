// The plug-in commands of the pages: the list and the pill claims, turning
// plug-ins on and off, developer mode, the folder preview, install and
// reload, grants, plug-in settings, picked files and storage use, removal
// and the pending updates. Store, file and dialog work runs on the blocking
// pool; the commands on `host` report a dropped job as "plugin task
// panicked", those on `core` as "core task panicked".
#include "desktop/plugins/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <cerrno>
#include <cmath>
#include <memory>
#include <string>
#include <system_error>

#include "core/base/text.h"
#include "core/core_state.h"
#include "core/json/dump.h"
#include "core/json/error.h"
#include "core/json/read.h"
#include "core/plugins/builtin.h"
#include "core/plugins/install.h"
#include "core/plugins/manifest_json.h"
#include "core/plugins/record.h"
#include "core/settings/keys.h"
#include "desktop/alarms/alarms.h"
#include "desktop/plugins/dispatch.h"
#include "desktop/plugins/host.h"
#include "desktop/plugins/plugin_call.h"
#include "desktop/plugins/power.h"
#include "desktop/plugins/remote.h"
#include "desktop/plugins/install.h"
#include "desktop/plugins/market.h"
#include "framework/chosen_file.h"
#include "framework/dialogs.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

using core::plugins::GrantState;
using core::plugins::InstalledPlugin;
using core::plugins::Permission;
using core::plugins::PluginSource;

constexpr std::string_view kPluginsLog = "tobri_desktop_lib::plugins";
constexpr std::string_view kCommandsLog = "tobri_desktop_lib::commands::plugins";
constexpr std::string_view kPluginTaskPanicked = "plugin task panicked";
constexpr const char* kDeveloperModeKey = "plugins.developer_mode";
constexpr const char* kSettingsChangedEvent = "plugins://settings-changed";

using PluginResult = Expected<InstalledPlugin, CommandError>;

// The blocking runner of the commands on `host` (see core_blocking).
template <class F>
fw::Task<CommandResult> plugin_blocking(fw::AppHandle app, F&& work) {
  detail::check_closure<F>();
  return run_blocking(std::move(app), std::string(kPluginTaskPanicked), std::decay_t<F>(std::move(work)));
}

CommandError error(CommandErrorKind kind, std::string message) { return CommandError{kind, std::move(message)}; }

template <class T>
Expected<T, CommandError> from_core(core::Result<T> r) {
  if (!r) return unexpected(command_error_from_core(std::move(r).error()));
  return std::move(r).value();
}

CommandResult answer_plugin(PluginResult r) {
  if (!r) return unexpected(std::move(r).error());
  return Json(core::plugins::installed_plugin_json(*r));
}

// --- arguments ------------------------------------------------------------------

const json::Enumeration<GrantState>& grant_states() {
  static const auto kStates = json::enumeration<GrantState>(
      {{"granted", GrantState::Granted}, {"denied", GrantState::Denied}, {"ask", GrantState::Ask}});
  return kStates;
}

// What the user confirmed before an install: {"permissions", "domains"}
// (both required, other keys ignored) or the two lists as a two-item array.
struct Confirmed {
  std::vector<Permission> permissions;
  std::vector<std::string> domains;
};

json::Result<Confirmed> read_confirmed(const json::Value& v) {
  const auto permissions = json::vector_of(core::plugins::permission_enumeration());
  const auto domains = json::vector_of(json::read_string);
  const json::Value* p = nullptr;
  const json::Value* d = nullptr;
  if (v.is_object()) {
    p = v.find("permissions");
    if (!p) return unexpected(json::missing_field(v, "permissions"));
    d = v.find("domains");
    if (!d) return unexpected(json::missing_field(v, "domains"));
  } else if (v.is_array()) {
    if (v.items().size() != 2) return unexpected(json::invalid_length(v, v.items().size(), "struct Confirmed with 2 elements"));
    p = &v.items()[0];
    d = &v.items()[1];
  } else {
    return unexpected(json::invalid_type(v, "struct Confirmed"));
  }
  auto ps = permissions(*p);
  if (!ps) return unexpected(std::move(ps).error());
  auto ds = domains(*d);
  if (!ds) return unexpected(std::move(ds).error());
  return Confirmed{std::move(ps).value(), std::move(ds).value()};
}

// --- shared steps -----------------------------------------------------------------

Expected<Ok, CommandError> require_developer_mode(core::Core& core) {
  auto value = from_core(core.settings.get(kDeveloperModeKey));
  if (!value) return unexpected(std::move(value).error());
  if (*value && **value == "true") return Ok{};
  return unexpected(error(CommandErrorKind::InvalidState, "Turn on developer mode to load plugins from a folder"));
}

// The text of manifest.json in a folder, at most 65,536 bytes of UTF-8.
Expected<std::string, CommandError> read_folder_manifest(const std::string& folder) {
  constexpr off_t kMaxManifest = 65'536;
  const std::string path = (std::filesystem::path(folder) / "manifest.json").string();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return unexpected(error(CommandErrorKind::InvalidInput, "No manifest.json in " + folder));
  }
  if (st.st_size > kMaxManifest) return unexpected(error(CommandErrorKind::InvalidInput, "manifest.json is too large"));
  auto cannot_read = [](const std::string& why) {
    return unexpected(error(CommandErrorKind::InvalidInput, "Can't read manifest.json: " + why));
  };
  // The folder is the user's choice: manifest.json may be a FIFO or a device,
  // which is refused instead of waited on.
  auto read = fw::read_chosen_file(path, static_cast<size_t>(kMaxManifest));
  if (!read) {
    // The file grew after it was measured.
    if (read.error().kind == fw::ChosenFileError::Kind::TooLarge) {
      return unexpected(error(CommandErrorKind::InvalidInput, "manifest.json is too large"));
    }
    return cannot_read(read.error().message);
  }
  std::string text = std::move(read).value();
  if (!core::is_valid_utf8(text)) return cannot_read("stream did not contain valid UTF-8");
  return text;
}

Expected<core::plugins::Manifest, CommandError> parse_manifest_for_app(const PluginHost& host, std::string_view text) {
  return from_core(core::plugins::parse_checked_manifest(text, host.app_version));
}

bool is_builtin_id(std::string_view id) { return core::plugins::builtin_rank(id).has_value(); }

// --- the list and the pill --------------------------------------------------------

Json pill_json(const core::plugins::PillClaim& c) {
  Json o = Json::object();
  o["pluginId"] = c.plugin_id;
  o["text"] = c.text;
  o["icon"] = c.icon ? Json(*c.icon) : Json(nullptr);
  o["progress"] = c.progress && std::isfinite(*c.progress) ? Json(*c.progress) : Json(nullptr);
  o["expiresAt"] = c.expires_at ? Json(*c.expires_at) : Json(nullptr);
  o["updatedAt"] = c.updated_at;
  return o;
}

fw::Task<CommandResult> plugins_list(CommandCall call) {
  auto core = call.state<core::Core>("core");
  co_return co_await core_blocking(call.app(), [&]() -> CommandResult {
    auto list = core->plugins.list_plugins();
    if (!list) return unexpected(command_error_from_core(std::move(list).error()));
    for (const auto& row : list->unreadable) {
      log::warn(kCommandsLog, "plugins_list left out plugin {}: {}", row.id, row.error.display());
    }
    Json out = Json::array();
    for (const InstalledPlugin& p : list->plugins) out.push_back(core::plugins::installed_plugin_json(p));
    return out;
  });
}

fw::Task<CommandResult> plugins_pills(CommandCall call) {
  auto core = call.state<core::Core>("core");
  co_return co_await core_blocking(call.app(), [&]() -> CommandResult {
    const int64_t now = core->plugins.clock().now_ms();
    auto claims = core->plugins.store().pill_list();
    if (!claims) return unexpected(command_error_from_core(std::move(claims).error()));
    Json out = Json::array();
    for (const auto& c : *claims) {
      if (c.expires_at && *c.expires_at <= now) continue;
      out.push_back(pill_json(c));
    }
    return out;
  });
}

// --- on and off -----------------------------------------------------------------

PluginResult set_plugin_enabled(PluginHost& host, const std::string& id, bool enabled) {
  auto& plugins = host.core->plugins;
  {
    // Turning on checks the block under the install lock, so a block (or a
    // removal) that runs at the same time comes wholly before or after.
    std::shared_ptr<std::mutex> lock_of_id = host.install_lock(id);
    std::lock_guard lock(*lock_of_id);
    if (enabled) {
      auto loaded = from_core(plugins.load_plugin(id));
      if (!loaded) return loaded;
      if (loaded->blocked) {
        return unexpected(error(CommandErrorKind::InvalidState, "It was removed by Tobri Galdrum for safety: " + *loaded->blocked));
      }
    }
    auto changed = from_core(plugins.store().set_enabled(id, enabled, plugins.clock().now_ms()));
    if (!changed) return unexpected(std::move(changed).error());
    if (!*changed) return unexpected(command_error_from_core(core::CoreError::not_found("plugin", id)));
  }
  auto reloaded = from_core(plugins.load_plugin(id));
  if (!reloaded) return reloaded;
  if (!enabled) host.slots.release(id);
  return reloaded;
}

fw::Task<CommandResult> plugins_set_enabled(CommandCall call) {
  auto host = call.state<PluginHost>("host");
  std::string id = call.text("pluginId");
  const bool enabled = call.boolean("enabled");
  co_return co_await plugin_blocking(call.app(), [&] { return answer_plugin(set_plugin_enabled(*host, id, enabled)); });
}

// --- developer mode -------------------------------------------------------------

fw::Task<CommandResult> plugins_get_developer_mode(CommandCall call) {
  auto core = call.state<core::Core>("core");
  co_return co_await core_blocking(call.app(), [&]() -> core::Result<bool> {
    auto value = core->settings.get(kDeveloperModeKey);
    if (!value) return unexpected(std::move(value).error());
    return *value && **value == "true";
  });
}

fw::Task<CommandResult> plugins_set_developer_mode(CommandCall call) {
  auto core = call.state<core::Core>("core");
  const bool enabled = call.boolean("enabled");
  co_return co_await core_blocking(call.app(), [&] {
    return core->settings.put_setting(kDeveloperModeKey, enabled ? "true" : "false");
  });
}

// --- folders ------------------------------------------------------------------------

CommandResult pick_folder(PluginHost& host) {
  if (auto gate = require_developer_mode(*host.core); !gate) return unexpected(std::move(gate).error());
  fw::FileDialog dialog;
  dialog.title = "Load a plugin folder (with manifest.json)";
  dialog.directory = true;
  if (host.app.window("settings")) dialog.parent = "settings";
  auto picked = host.app.dialogs().pick_files(dialog);
  if (!picked) return unexpected(internal_error("pick folder", picked.error().message));
  if (!*picked || (*picked)->empty()) return Json(nullptr);
  const std::string folder = core::to_valid_utf8((**picked)[0].string());
  auto text = read_folder_manifest(folder);
  if (!text) return unexpected(std::move(text).error());
  auto manifest = parse_manifest_for_app(host, *text);
  if (!manifest) return unexpected(std::move(manifest).error());
  const bool installed = bool(host.core->plugins.load_plugin(manifest->id));
  Json out = Json::object();
  out["path"] = folder;
  out["manifest"] = Json::parse(core::plugins::write_manifest(*manifest));
  out["installed"] = installed;
  return out;
}

fw::Task<CommandResult> plugins_pick_folder(CommandCall call) {
  auto host = call.state<PluginHost>("host");
  co_return co_await plugin_blocking(call.app(), [&] { return pick_folder(*host); });
}

PluginResult install_folder(PluginHost& host, const std::string& path, const Confirmed& confirmed) {
  if (auto gate = require_developer_mode(*host.core); !gate) return unexpected(std::move(gate).error());
  auto text = read_folder_manifest(path);
  if (!text) return unexpected(std::move(text).error());
  auto manifest = parse_manifest_for_app(host, *text);
  if (!manifest) return unexpected(std::move(manifest).error());
  const std::vector<std::string> no_domains;
  const auto& domains = manifest->network ? manifest->network->domains : no_domains;
  if (confirmed.permissions != manifest->permissions || confirmed.domains != domains) {
    return unexpected(error(CommandErrorKind::InvalidState,
                            "The plugin's permissions changed since you looked \u2014 load it again"));
  }
  PluginResult installed = [&]() -> PluginResult {
    std::shared_ptr<std::mutex> lock_of_id = host.install_lock(manifest->id);
    std::lock_guard lock(*lock_of_id);
    return from_core(host.core->plugins.install_folder_plugin(path, *text, host.app_version));
  }();
  if (!installed) return installed;
  host.slots.update_folder(installed->id, path);
  log::info(kPluginsLog, "plugin {} installed from {}", installed->id, path);
  return installed;
}

fw::Task<CommandResult> plugins_install_folder(CommandCall call) {
  auto host = call.state<PluginHost>("host");
  std::string path = call.text("path");
  Confirmed confirmed = call.record("confirmed", read_confirmed);
  co_return co_await plugin_blocking(call.app(), [&] { return answer_plugin(install_folder(*host, path, confirmed)); });
}

PluginResult reload_plugin(PluginHost& host, const std::string& id) {
  auto& plugins = host.core->plugins;
  auto first = from_core(plugins.load_plugin(id));
  if (!first) return first;
  if (first->source.kind != PluginSource::Kind::Folder) {
    return unexpected(error(CommandErrorKind::InvalidState, "Only developer-mode plugins reload from a folder"));
  }
  auto text = read_folder_manifest(first->source.path);
  if (!text) return unexpected(std::move(text).error());
  {
    // The row is read again and written under the install lock, so a
    // removal in between is seen and not undone.
    std::shared_ptr<std::mutex> lock_of_id = host.install_lock(id);
    std::lock_guard lock(*lock_of_id);
    auto base = from_core(plugins.load_plugin(id));
    if (!base) return base;
    auto manifest = from_core(core::plugins::parse_checked_manifest(*text, host.app_version));
    if (!manifest) return unexpected(std::move(manifest).error());
    if (manifest->id != id) {
      return unexpected(error(CommandErrorKind::InvalidInput,
                              "manifest.json now says \"id\": \"" + manifest->id +
                                  "\"; a plugin's id can't change (remove it and load it again)"));
    }
    InstalledPlugin record = std::move(base).value();
    record.manifest = std::move(manifest).value();
    record.updated_at = plugins.clock().now_ms();
    if (auto written = from_core(plugins.store().upsert_plugin(record)); !written) {
      return unexpected(std::move(written).error());
    }
  }
  return from_core(plugins.load_plugin(id));
}

fw::Task<CommandResult> plugins_reload(CommandCall call) {
  auto host = call.state<PluginHost>("host");
  std::string id = call.text("pluginId");
  co_return co_await plugin_blocking(call.app(), [&] { return answer_plugin(reload_plugin(*host, id)); });
}

// --- grants -----------------------------------------------------------------------

PluginResult set_grant(PluginHost& host, const std::string& id, Permission permission, GrantState state) {
  auto& plugins = host.core->plugins;
  auto loaded = from_core(plugins.load_plugin(id));
  if (!loaded) return loaded;
  const auto& declared = loaded->manifest.permissions;
  if (std::find(declared.begin(), declared.end(), permission) == declared.end()) {
    return unexpected(command_error_from_core(core::CoreError::invalid_input(
        loaded->manifest.name + " doesn't declare \"" + std::string(core::plugins::permission_name(permission)) + "\"")));
  }
  auto written = from_core(plugins.store().set_permission_grant(id, permission, state, plugins.clock().now_ms()));
  if (!written) return unexpected(std::move(written).error());
  return from_core(plugins.load_plugin(id));
}

fw::Task<CommandResult> plugins_set_grant(CommandCall call) {
  auto host = call.state<PluginHost>("host");
  std::string id = call.text("pluginId");
  const Permission permission = call.record("permission", core::plugins::permission_enumeration());
  const GrantState state = call.record("state", grant_states());
  co_return co_await plugin_blocking(call.app(), [&] { return answer_plugin(set_grant(*host, id, permission, state)); });
}

PluginResult set_scope_grant(PluginHost& host, const std::string& id, const std::string& service,
                             const std::string& scope, GrantState state) {
  auto& plugins = host.core->plugins;
  auto loaded = from_core(plugins.load_plugin(id));
  if (!loaded) return loaded;
  bool used = false;
  for (const auto& g : loaded->scope_grants) used = used || (g.service == service && g.scope == scope);
  if (!used) {
    return unexpected(command_error_from_core(core::CoreError::invalid_input(
        loaded->manifest.name + " doesn't use \"" + scope + "\" of " + service)));
  }
  auto written = from_core(plugins.store().set_grant(id, core::plugins::scope_grant_key(service, scope), state,
                                                     plugins.clock().now_ms()));
  if (!written) return unexpected(std::move(written).error());
  return from_core(plugins.load_plugin(id));
}

fw::Task<CommandResult> plugins_set_scope_grant(CommandCall call) {
  auto host = call.state<PluginHost>("host");
  std::string id = call.text("pluginId");
  std::string service = call.text("service");
  std::string scope = call.text("scope");
  const GrantState state = call.record("state", grant_states());
  co_return co_await plugin_blocking(call.app(), [&] {
    return answer_plugin(set_scope_grant(*host, id, service, scope, state));
  });
}

// --- settings -------------------------------------------------------------------------

Json settings_json(const core::plugins::SettingValues& values) { return Json::parse(json::dump(values)); }

fw::Task<CommandResult> plugins_settings_get(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string id = call.text("pluginId");
  co_return co_await core_blocking(call.app(), [&] {
    return command_result(core->plugin_settings.read_plugin_settings(id), settings_json);
  });
}

fw::Task<CommandResult> plugins_settings_set(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string id = call.text("pluginId");
  std::string key = call.text("key");
  Json value = call.any("value");
  const fw::AppHandle app = call.app();
  co_return co_await core_blocking(call.app(), [&]() -> CommandResult {
    auto values = core->plugin_settings.set_plugin_setting(id, key, nlohmann::json::parse(json::dump(value)));
    if (!values) return unexpected(command_error_from_core(std::move(values).error()));
    if (auto sent = app.emit(kSettingsChangedEvent, Json(id)); !sent) {
      log::warn(kCommandsLog, "emit {} failed: {}", kSettingsChangedEvent, sent.error().message);
    }
    return settings_json(*values);
  });
}

// --- picked files and storage -------------------------------------------------------

Json picked_file_json(const core::plugins::PickedFile& f) {
  Json o = Json::object();
  o["handle"] = f.handle;
  o["pluginId"] = f.plugin_id;
  o["path"] = f.path;
  o["name"] = f.name;
  o["size"] = f.size;
  o["pickedAt"] = f.picked_at;
  return o;
}

fw::Task<CommandResult> plugins_files(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string id = call.text("pluginId");
  co_return co_await core_blocking(call.app(), [&] {
    return command_result(core->plugins.store().file_list(id), [](const auto& files) {
      Json out = Json::array();
      for (const auto& f : files) out.push_back(picked_file_json(f));
      return out;
    });
  });
}

fw::Task<CommandResult> plugins_forget_file(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string id = call.text("pluginId");
  std::string handle = call.text("handle");
  co_return co_await core_blocking(call.app(), [&]() -> CommandResult {
    auto forgotten = core->plugins.store().file_forget(id, handle);
    if (!forgotten) return unexpected(command_error_from_core(std::move(forgotten).error()));
    if (!*forgotten) return unexpected(command_error_from_core(core::CoreError::not_found("file", handle)));
    return Json(nullptr);
  });
}

fw::Task<CommandResult> plugins_storage_used(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string id = call.text("pluginId");
  co_return co_await core_blocking(call.app(), [&] { return core->plugins.store().storage_usage(id, std::nullopt); });
}

// --- removal --------------------------------------------------------------------------

Expected<Ok, CommandError> uninstall_plugin(PluginHost& host, const std::string& id) {
  auto& plugins = host.core->plugins;
  std::optional<InstalledPlugin> loaded;
  {
    std::shared_ptr<std::mutex> lock_of_id = host.install_lock(id);
    std::lock_guard lock(*lock_of_id);
    auto found = from_core(plugins.load_plugin(id));
    if (!found) return unexpected(std::move(found).error());
    if (is_builtin_id(id)) {
      return unexpected(error(CommandErrorKind::InvalidState, "Built-in plugins can be turned off, not removed"));
    }
    auto removed = from_core(plugins.store().remove(id, plugins.clock().now_ms()));
    if (!removed) return unexpected(std::move(removed).error());
    if (!*removed) return unexpected(command_error_from_core(core::CoreError::not_found("plugin", id)));
    loaded = std::move(found).value();
  }
  host.slots.release(id);
  if (loaded->source.kind == PluginSource::Kind::Marketplace) {
    if (auto dir = plugins_dir(host.app)) {
      std::error_code ignored;
      std::filesystem::remove_all(*dir / id, ignored);  // links inside are removed, not followed
    }
  }
  host.drop_pending_update(id);
  // Its ringing alarms went with it: the overlay and the ring follow.
  sync_ringing_alarms(host.app, host.core);
  return Ok{};
}

fw::Task<CommandResult> plugins_uninstall(CommandCall call) {
  auto host = call.state<PluginHost>("host");
  std::string id = call.text("pluginId");
  co_return co_await plugin_blocking(call.app(), [&]() -> CommandResult {
    auto done = uninstall_plugin(*host, id);
    if (!done) return unexpected(std::move(done).error());
    return Json(nullptr);
  });
}

// --- frame origins -------------------------------------------------------------------

fw::Task<CommandResult> plugins_frame_origin(CommandCall call) {
  auto host = call.state<PluginHost>("host");
  std::string id = call.text("pluginId");
  co_return co_await plugin_blocking(call.app(), [&]() -> CommandResult {
    auto plugin = from_core(host->core->plugins.require_usable_plugin(id));
    if (!plugin) return unexpected(std::move(plugin).error());
    if (plugin->source.is_bundled()) {
      return unexpected(error(CommandErrorKind::InvalidInput, "Built-in plugins don't run in frames"));
    }
    const std::optional<unsigned> slot = host->slots.assign(id, plugin->source.path);
    if (!slot) {
      return unexpected(error(CommandErrorKind::InvalidState, "Too many plugins are open at once — remove one first"));
    }
    return Json(host->frame_origin_of(*slot));
  });
}

// --- the marketplace install ------------------------------------------------------

fw::Task<CommandResult> plugins_install_market(CommandCall call) {
  auto host = call.state<PluginHost>("host");
  std::string id = call.text("pluginId");
  Confirmed confirmed = call.record("confirmed", read_confirmed);
  co_return co_await plugin_blocking(call.app(), [&] {
    return answer_plugin(install_from_market(*host, id, confirmed.permissions, confirmed.domains));
  });
}

// --- pending updates ------------------------------------------------------------------

CommandResult plugins_pending_updates(CommandCall& call) {
  auto host = call.state<PluginHost>("host");
  Json out = Json::array();
  for (const PendingUpdate& u : host->pending_updates()) {
    Json o = Json::object();
    o["id"] = u.id;
    o["version"] = u.version;
    Json permissions = Json::array();
    for (Permission p : u.permissions) permissions.push_back(std::string(core::plugins::permission_name(p)));
    o["permissions"] = std::move(permissions);
    o["domains"] = u.domains;
    out.push_back(std::move(o));
  }
  return out;
}

// --- plug-in calls and service replies ---------------------------------------------------

// On the runtime: the checks and the store's work go to the pool, and a
// call that then waits (a provider, the location, the network) waits here,
// holding no thread.
fw::Task<CommandResult> plugins_call(CommandCall call) {
  auto host = call.state<PluginHost>("host");
  std::string plugin_id = call.text("pluginId");
  std::string widget_id = call.text("widgetId");
  PluginCall plugin_call = call.take_record("call", read_plugin_call);
  auto wait = std::make_shared<CallWait>();
  auto job = [host, wait, plugin_id = std::move(plugin_id), widget_id = std::move(widget_id),
              plugin_call = std::move(plugin_call)]() mutable -> CommandResult {
    auto answer = dispatch_plugin_call(*host, plugin_id, widget_id, std::move(plugin_call), *wait);
    if (!answer) return unexpected(std::move(answer).error());
    return Json(std::move(answer).value());
  };
  auto checking = plugin_blocking(call.app(), job);
  CommandResult checked = co_await std::move(checking);
  if (!checked || !*wait) co_return checked;
  auto waiting = (*wait)(host);
  auto answer = co_await std::move(waiting);
  if (!answer) co_return unexpected(std::move(answer).error());
  co_return Json(std::move(answer).value());
}

json::Result<ServiceReply> read_service_reply(const json::Value& v) {
  static const auto error_record = json::record<ServiceReply::Error>("ReplyError")
                                       .field_or("kind", &ServiceReply::Error::kind, std::string())
                                       .field("message", &ServiceReply::Error::message);
  static const auto reply_record = json::record<ServiceReply>("Reply")
                                       .field_or("value", &ServiceReply::value, nullptr)
                                       .field("error", &ServiceReply::error, std::cref(error_record));
  return reply_record(v);
}

// On the runtime: a reply never waits for a pool thread.
fw::Task<CommandResult> plugins_service_reply(CommandCall call) {
  auto host = call.state<PluginHost>("host");
  const std::string plugin_id = call.text("pluginId");
  const uint64_t id = call.u64("id");
  ServiceReply reply = call.record("reply", read_service_reply);
  auto delivered = deliver_service_reply(*host, plugin_id, id, std::move(reply));
  if (!delivered) co_return unexpected(std::move(delivered).error());
  co_return Json(nullptr);
}

}  // namespace

CommandRows plugin_command_rows() {
  static constexpr std::array kCommands{
      async_command("plugins_list", plugins_list),
      async_command("plugins_pills", plugins_pills),
      async_command("plugins_set_enabled", plugins_set_enabled),
      async_command("plugins_get_developer_mode", plugins_get_developer_mode),
      async_command("plugins_set_developer_mode", plugins_set_developer_mode),
      async_command("plugins_pick_folder", plugins_pick_folder),
      async_command("plugins_install_folder", plugins_install_folder),
      async_command("plugins_reload", plugins_reload),
      async_command("plugins_set_grant", plugins_set_grant),
      async_command("plugins_set_scope_grant", plugins_set_scope_grant),
      async_command("plugins_settings_get", plugins_settings_get),
      async_command("plugins_settings_set", plugins_settings_set),
      async_command("plugins_files", plugins_files),
      async_command("plugins_forget_file", plugins_forget_file),
      async_command("plugins_storage_used", plugins_storage_used),
      async_command("plugins_uninstall", plugins_uninstall),
      sync_command("plugins_pending_updates", plugins_pending_updates),
      async_command("plugins_market_catalog", plugins_market_catalog),
      async_command("plugins_market_details", plugins_market_details),
      async_command("plugins_install_market", plugins_install_market),
      async_command("plugins_check_updates", plugins_check_updates),
      async_command("plugins_apply_update", plugins_apply_update),
      runtime_command("plugins_call", plugins_call),
      runtime_command("plugins_service_reply", plugins_service_reply),
      async_command("plugins_frame_origin", plugins_frame_origin),
      sync_command("plugins_watch_power", plugins_watch_power),
  };
  return kCommands;
}

}  // namespace tobri::desktop
