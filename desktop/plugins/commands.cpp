// The plug-in commands of the pages: the list and the pill claims, turning
// plug-ins on and off, developer mode, the folder preview, install and
// reload, grants, plug-in settings, picked files and storage use, removal
// and the pending updates. The handlers read their arguments and call a
// step: folder installs, reloads, on and off and removal are in
// lifecycle.h, marketplace installs in install.h. Store, file and dialog
// work runs on the blocking pool; the commands on `host` report a dropped
// job as "plugin task panicked", those on `core` as "core task panicked".
#include "desktop/plugins/commands.h"

#include <array>
#include <functional>
#include <cmath>
#include <memory>
#include <string>

#include "core/base/text.h"
#include "core/core_state.h"
#include "core/json/convert.h"
#include "core/json/dump.h"
#include "core/json/error.h"
#include "core/json/read.h"
#include "core/plugins/record.h"
#include "desktop/plugins/dispatch.h"
#include "desktop/plugins/host.h"
#include "desktop/plugins/plugin_call.h"
#include "desktop/plugins/power.h"
#include "desktop/plugins/remote.h"
#include "desktop/plugins/install.h"
#include "desktop/plugins/lifecycle.h"
#include "desktop/plugins/market.h"
#include "framework/dialogs.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

using core::plugins::GrantState;
using core::plugins::InstalledPlugin;
using core::plugins::Permission;

// The log target of both warnings here: a stored plug-in that can't be read and a settings event
// that can't be sent.
constexpr std::string_view kCommandsLog = "tobri_desktop_lib::commands::plugins";
constexpr std::string_view kPluginTaskPanicked = "plugin task panicked";
// Carries the plug-in's id as a bare JSON string. The values aren't in it, so a listener that
// needs them calls plugins_settings_get.
constexpr const char* kSettingsChangedEvent = "plugins://settings-changed";

// The blocking runner of the commands on `host` (see core_blocking).
template <class F>
fw::Task<CommandResult> plugin_blocking(fw::AppHandle app, F&& work) {
  detail::check_closure<F>();
  // F is a forwarding reference, so a named closure such as `job` in plugins_call deduces to an
  // lvalue reference. std::move still takes it from the caller and decay_t makes the object the
  // runner owns, so a caller must not use its closure after this.
  return run_blocking(std::move(app), std::string(kPluginTaskPanicked), std::decay_t<F>(std::move(work)));
}

CommandError error(CommandErrorKind kind, std::string message) { return CommandError{kind, std::move(message)}; }

// Takes the result by value so that the error can be moved out. A success becomes the same record
// JSON that plugins_list puts in its array, so a page can replace its row with the answer.
CommandResult answer_plugin(PluginResult r) {
  if (!r) return unexpected(std::move(r).error());
  return Json(core::plugins::installed_plugin_json(*r));
}

// --- arguments ------------------------------------------------------------------

const json::Enumeration<GrantState>& grant_states() {
  // Built on the first call and kept, because callers get a reference to it. Names match exactly:
  // "Granted" is refused.
  static const auto kStates = json::enumeration<GrantState>(
      {{"granted", GrantState::Granted}, {"denied", GrantState::Denied}, {"ask", GrantState::Ask}});
  return kStates;
}

// What the user confirmed before an install: {"permissions", "domains"}
// (both required, other keys ignored) or the two lists as a two-item array.
struct Confirmed {
  // Kept in the order the page sent them. The order counts: a folder install whose manifest lists
  // the same permissions in another order is refused as changed.
  std::vector<Permission> permissions;
  // Compared as written too, so "API.example.com" doesn't confirm "api.example.com".
  std::vector<std::string> domains;
};

// First finds the two values, by key or by position, then reads both with the same readers, so the
// two shapes can't differ in what they accept. The first problem found is the one reported, with
// the permissions before the domains.
json::Result<Confirmed> read_confirmed(const json::Value& v) {
  const auto permissions = json::vector_of(core::plugins::permission_enumeration());
  const auto domains = json::vector_of(json::read_string);
  // Both point into `v` and copy nothing; they are set on each path that reaches the readers
  // below, since the other paths return.
  const json::Value* p = nullptr;
  const json::Value* d = nullptr;
  if (v.is_object()) {
    p = v.find("permissions");
    if (!p) return unexpected(json::missing_field(v, "permissions"));
    d = v.find("domains");
    if (!d) return unexpected(json::missing_field(v, "domains"));
  } else if (v.is_array()) {
    // Exactly two items: [[],[],[]] has length 3 and is refused, not cut short.
    if (v.items().size() != 2) return unexpected(json::invalid_length(v, v.items().size(), "struct Confirmed with 2 elements"));
    // By position, the permissions come first and the domains second.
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

// --- the list and the pill --------------------------------------------------------

Json pill_json(const core::plugins::PillClaim& c) {
  // Json keeps its keys in the order they are added, and the tests compare the dumped text, so the
  // order of these lines is part of the answer. An absent value is sent as null, not left out.
  Json o = Json::object();
  o["pluginId"] = c.plugin_id;
  o["text"] = c.text;
  o["icon"] = json::or_null(c.icon);
  // JSON has no NaN or infinity, so such a progress is sent as null, like a missing one; 0.5 stays
  // 0.5. The test for a value comes first because the next one dereferences it.
  o["progress"] = c.progress && std::isfinite(*c.progress) ? Json(*c.progress) : Json(nullptr);
  o["expiresAt"] = json::or_null(c.expires_at);
  o["updatedAt"] = c.updated_at;
  return o;
}

// One stored record that can't be read doesn't fail the whole list: it is logged with its id and
// left out, and the others are answered. Only a failure of the list call itself becomes an error.
fw::Task<CommandResult> plugins_list(CommandCall call) {
  auto core = call.state<core::Core>("core");
  co_return co_await core_blocking(call.app(), [&]() -> CommandResult {
    auto list = core->plugins.list_plugins();
    if (!list) return unexpected(command_error_from_core(std::move(list).error()));
    for (const auto& row : list->unreadable) {
      log::warn(kCommandsLog, "plugins_list left out plugin {}: {}", row.id, row.error.display());
    }
    // Starts as an array because a default Json is null; without it an empty list would reach the
    // page as null instead of [].
    Json out = Json::array();
    for (const InstalledPlugin& p : list->plugins) out.push_back(core::plugins::installed_plugin_json(p));
    return out;
  });
}

fw::Task<CommandResult> plugins_pills(CommandCall call) {
  auto core = call.state<core::Core>("core");
  co_return co_await core_blocking(call.app(), [&]() -> CommandResult {
    // Read once, so that every claim is measured against the same moment.
    const int64_t now = core->plugins.clock().now_ms();
    auto claims = core->plugins.store().pill_list();
    if (!claims) return unexpected(command_error_from_core(std::move(claims).error()));
    Json out = Json::array();
    for (const auto& c : *claims) {
      // The expiry moment itself counts as expired: with now at 1000, a claim ending at 1000 is
      // skipped and one ending at 1001 is shown. A claim without an expiry stays. Nothing is
      // deleted from the store here.
      if (c.expires_at && *c.expires_at <= now) continue;
      out.push_back(pill_json(c));
    }
    return out;
  });
}

// --- on and off -----------------------------------------------------------------

fw::Task<CommandResult> plugins_set_enabled(CommandCall call) {
  auto host = call.state<PluginHost>("host");
  std::string id = call.text("pluginId");
  const bool enabled = call.boolean("enabled");
  // The closure refers to the locals by reference. They live in the coroutine's frame, which keeps
  // them while co_await waits for the job; the other handlers that capture with [&] rely on the
  // same thing.
  co_return co_await plugin_blocking(call.app(), [&] { return answer_plugin(set_plugin_enabled(*host, id, enabled)); });
}

// --- developer mode -------------------------------------------------------------

fw::Task<CommandResult> plugins_get_developer_mode(CommandCall call) {
  auto core = call.state<core::Core>("core");
  // Returns a core result instead of a CommandResult; core_blocking takes both kinds and makes the
  // command's answer or error from it.
  co_return co_await core_blocking(call.app(), [&]() -> core::Result<bool> {
    auto value = core->settings.get(kDeveloperModeKey);
    if (!value) return unexpected(std::move(value).error());
    // A setting that was never stored is off. The text must be exactly "true": "TRUE", "1" and
    // "true " all read as off, so damaged text can't turn the mode on.
    return *value && **value == "true";
  });
}

fw::Task<CommandResult> plugins_set_developer_mode(CommandCall call) {
  auto core = call.state<core::Core>("core");
  const bool enabled = call.boolean("enabled");
  co_return co_await core_blocking(call.app(), [&] {
    // Turning the mode off stores "false" and leaves the row in place. These are the two texts to
    // write, since the read above knows no other word for on.
    return core->settings.put_setting(kDeveloperModeKey, enabled ? "true" : "false");
  });
}

// --- folders ------------------------------------------------------------------------

fw::Task<CommandResult> plugins_pick_folder(CommandCall call) {
  auto host = call.state<PluginHost>("host");
  co_return co_await plugin_blocking(call.app(), [&]() -> CommandResult {
    // Asked before the dialog opens, so without developer mode the user sees no dialog.
    // plugins_install_folder is refused without the mode as well, which covers a mode turned off
    // between the pick and the install.
    if (auto gate = require_developer_mode(*host->core); !gate) return unexpected(std::move(gate).error());
    fw::FileDialog dialog;
    dialog.title = "Load a plugin folder (with manifest.json)";
    dialog.directory = true;
    // The settings window is named as the parent only if it exists; otherwise the dialog opens
    // without one.
    if (host->app.window("settings")) dialog.parent = "settings";
    // Returns once the user is done, so this job keeps its pool thread for as long as the dialog
    // is open.
    auto picked = host->app.dialogs().pick_files(dialog);
    if (!picked) return unexpected(internal_error("pick folder", picked.error().message));
    // Cancelling is no error: the page gets null and can tell it from a preview.
    if (!*picked || (*picked)->empty()) return Json(nullptr);
    // A Linux path may hold bytes that aren't UTF-8, which JSON text can't carry. The answer is
    // only a preview; the install is a command of its own, which takes the path and what the user
    // confirmed.
    return preview_folder(*host, core::to_valid_utf8((**picked)[0].string()));
  });
}

fw::Task<CommandResult> plugins_install_folder(CommandCall call) {
  auto host = call.state<PluginHost>("host");
  std::string path = call.text("path");
  Confirmed confirmed = call.record("confirmed", read_confirmed);
  // The folder may have changed since the preview, so the confirmed lists go along and a manifest
  // that now asks for something else is refused with invalidState.
  co_return co_await plugin_blocking(call.app(), [&] { return answer_plugin(install_folder(*host, path, confirmed.permissions, confirmed.domains)); });
}

// Takes no confirmation and works with developer mode off. A permission the manifest has gained
// since the last load starts as "ask", so a reload doesn't grant it by itself.
fw::Task<CommandResult> plugins_reload(CommandCall call) {
  auto host = call.state<PluginHost>("host");
  std::string id = call.text("pluginId");
  co_return co_await plugin_blocking(call.app(), [&] { return answer_plugin(reload_plugin(*host, id)); });
}

// --- grants -----------------------------------------------------------------------

PluginResult set_grant(PluginHost& host, const std::string& id, Permission permission, GrantState state) {
  auto& plugins = host.core->plugins;
  // Loaded first, so an unknown id is answered with notFound whatever the permission is.
  auto loaded = from_core(plugins.load_plugin(id));
  if (!loaded) return loaded;
  const auto& declared = loaded->manifest.permissions;
  // A grant can be stored only for a permission in the manifest, in any state; even a denial of an
  // undeclared one is refused.
  if (std::find(declared.begin(), declared.end(), permission) == declared.end()) {
    return unexpected(command_error_from_core(core::CoreError::invalid_input(
        loaded->manifest.name + " doesn't declare \"" + std::string(core::plugins::permission_name(permission)) + "\"")));
  }
  auto written = from_core(plugins.store().set_permission_grant(id, permission, state, plugins.clock().now_ms()));
  if (!written) return unexpected(std::move(written).error());
  // Loaded again because `loaded` still holds the grants from before the write.
  return from_core(plugins.load_plugin(id));
}

fw::Task<CommandResult> plugins_set_grant(CommandCall call) {
  auto host = call.state<PluginHost>("host");
  std::string id = call.text("pluginId");
  // Takes the exact name, or an object with the name as its key and null as its value:
  // {"clipboard:read": null} reads as clipboard:read.
  const Permission permission = call.record("permission", core::plugins::permission_enumeration());
  const GrantState state = call.record("state", grant_states());
  co_return co_await plugin_blocking(call.app(), [&] { return answer_plugin(set_grant(*host, id, permission, state)); });
}

// Works like set_grant, but checks against the scopes the plug-in uses of other services. The
// service doesn't have to be installed for the grant to be stored.
PluginResult set_scope_grant(PluginHost& host, const std::string& id, const std::string& service,
                             const std::string& scope, GrantState state) {
  auto& plugins = host.core->plugins;
  auto loaded = from_core(plugins.load_plugin(id));
  if (!loaded) return loaded;
  bool used = false;
  // The loaded record lists a used scope before the user has decided about it, so a first decision
  // passes here. Service and scope must match in the same entry: using "read" of x.y/z@1 doesn't
  // allow a grant for its "write".
  for (const auto& g : loaded->scope_grants) used = used || (g.service == service && g.scope == scope);
  if (!used) {
    return unexpected(command_error_from_core(core::CoreError::invalid_input(
        loaded->manifest.name + " doesn't use \"" + scope + "\" of " + service)));
  }
  // Scope grants share the table of the permission grants, told apart by their key: "read" of
  // x.y/z@1 is stored as service:x.y/z@1:read.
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

// Answers a value for each setting of the manifest, with the default where the user stored none.
// An unknown plug-in is notFound.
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
  // Read as any JSON, since the type depends on the setting. The check against the manifest
  // happens in set_plugin_setting, which refuses the text "7" for a number.
  Json value = call.any("value");
  const fw::AppHandle app = call.app();
  co_return co_await core_blocking(call.app(), [&]() -> CommandResult {
    // The bridge's Json and the core's nlohmann::json are different types, so the value crosses as
    // text.
    auto values = core->plugin_settings.set_plugin_setting(id, key, nlohmann::json::parse(json::dump(value)));
    if (!values) return unexpected(command_error_from_core(std::move(values).error()));
    // Sent after the value is stored, so a listener that reads back finds the new one; a refused
    // value has returned above and sends nothing. A failed send is only logged, because the change
    // is already stored and an error would deny it.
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
    // An id the store has no files for gives [], not notFound.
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
    // Looks the handle up under this plug-in's id, so a handle of another plug-in isn't found and
    // its file stays. Forgetting the same handle twice is notFound the second time.
    auto forgotten = core->plugins.store().file_forget(id, handle);
    if (!forgotten) return unexpected(command_error_from_core(std::move(forgotten).error()));
    if (!*forgotten) return unexpected(command_error_from_core(core::CoreError::not_found("file", handle)));
    return Json(nullptr);
  });
}

fw::Task<CommandResult> plugins_storage_used(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string id = call.text("pluginId");
  // Counts the bytes of keys and values: the key "ab" with the value "é" is 2 + 2 = 4. Deleted
  // entries don't count, and an unknown plug-in uses 0.
  co_return co_await core_blocking(call.app(), [&] { return core->plugins.store().storage_usage(id, std::nullopt); });
}

// --- removal --------------------------------------------------------------------------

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
    // Checked before a slot is taken, so a refused plug-in uses none up.
    auto plugin = from_core(host->core->plugins.require_usable_plugin(id));
    if (!plugin) return unexpected(std::move(plugin).error());
    // A bundled plug-in's source names no folder, so a slot would have nothing to serve.
    if (plugin->source.is_bundled()) {
      return unexpected(error(CommandErrorKind::InvalidInput, "Built-in plugins don't run in frames"));
    }
    // Asking again is harmless: a plug-in that holds a slot gets the same one, now pointing at the
    // folder passed here. A new one gets the lowest free slot.
    const std::optional<unsigned> slot = host->slots.assign(id, plugin->source.path);
    // All slots are held. Turning a plug-in off or removing it gives its slot back.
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
  // A plain function rather than a task: it answers from the list the host keeps and starts no
  // pool job.
  auto host = call.state<PluginHost>("host");
  Json out = Json::array();
  for (const PendingUpdate& u : host->pending_updates()) {
    // The page gets these four fields. The host's record holds more, which stays in the process.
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
  PluginCall plugin_call = call.record("call", read_plugin_call);
  // Filled by the job on a pool thread and read here once the job is done; shared, so that the
  // closure and this coroutine both keep it alive.
  auto wait = std::make_shared<CallWait>();
  // Owns all it uses instead of referring to the frame. It is mutable because it moves plugin_call
  // out, so it can run once only.
  auto job = [host, wait, plugin_id = std::move(plugin_id), widget_id = std::move(widget_id),
              plugin_call = std::move(plugin_call)]() mutable -> CommandResult {
    // Either gives the final answer or leaves a function in *wait that will produce it.
    auto answer = dispatch_plugin_call(*host, plugin_id, widget_id, std::move(plugin_call), *wait);
    if (!answer) return unexpected(std::move(answer).error());
    return Json(std::move(answer).value());
  };
  auto checking = plugin_blocking(call.app(), job);
  CommandResult checked = co_await std::move(checking);
  // A refusal ends the call even if a wait was set, and an empty wait means that the answer is
  // already final. In the remaining case the job's own answer is dropped for the one awaited
  // below.
  if (!checked || !*wait) co_return checked;
  auto waiting = (*wait)(host);
  auto answer = co_await std::move(waiting);
  if (!answer) co_return unexpected(std::move(answer).error());
  co_return Json(std::move(answer).value());
}

json::Result<ServiceReply> read_service_reply(const json::Value& v) {
  // "kind" may be left out and is then empty; "message" is required. It must be static and come
  // before reply_record, which keeps a reference to it for the rest of the process.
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
  // The reply goes to the call that waits for it; the page that sent it gets just null, or the
  // error if it couldn't be delivered.
  auto delivered = deliver_service_reply(*host, plugin_id, id, std::move(reply));
  if (!delivered) co_return unexpected(std::move(delivered).error());
  co_return Json(nullptr);
}

}  // namespace

CommandRows plugin_command_rows() {
  // Static, so the rows outlive this call. The wrapper must fit the handler: sync_command for the
  // plain functions, runtime_command for the two that must start on the runtime, async_command for
  // the rest. The market and power handlers come from other files.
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
