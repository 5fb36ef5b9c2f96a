// The plug-in call dispatcher.
#include "desktop/plugins/dispatch.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/alarms/plugin_calls.h"
#include "core/base/text.h"
#include "core/core_state.h"
#include "core/json/dump.h"
#include "core/plugins/permissions.h"
#include "desktop/alarms/alarms.h"
#include "desktop/ipc/result.h"
#include "desktop/plugins/notification_location.h"
#include "desktop/plugins/broker.h"
#include "desktop/plugins/files.h"
#include "desktop/plugins/host.h"
#include "desktop/plugins/fetch_proxy.h"
#include "desktop/plugins/remote.h"
#include "desktop/shell/shell.h"
#include "framework/clipboard.h"
#include "framework/log.h"
#include "framework/opener.h"
#include "net/whatwg_url.h"

namespace tobri::desktop {
namespace {

using NJson = nlohmann::json;
using core::plugins::InstalledPlugin;
using core::plugins::Permission;
using Answer = Expected<NJson, CommandError>;

constexpr std::string_view kDispatchLog = "tobri_desktop_lib::plugins";
// The limit is 1024 × 1024 and is compared with the size of the string, so it counts bytes and not
// characters. A text of exactly 1,048,576 bytes passes and one byte more is refused.
constexpr size_t kMaxClipboardBytes = 1'048'576;

CommandError call_error(CommandErrorKind kind, std::string message) { return CommandError{kind, std::move(message)}; }

// The permission a kind needs, when it needs one.
std::optional<Permission> permission_of(CallMethod m, const InstalledPlugin& plugin) {
  // Kinds that fall to the default, such as storage, pill, link, settings, stats and service
  // calls, go ahead without a permission check in dispatch_plugin_call. A new kind that needs a
  // permission must get its own case here, because nothing else in the dispatcher asks for one.
  switch (m) {
    case CallMethod::NetFetch: return Permission::Network;
    case CallMethod::Notify: return Permission::Notifications;
    case CallMethod::Peek: return Permission::Peek;
    case CallMethod::ClipboardWrite: return Permission::ClipboardWrite;
    case CallMethod::ClipboardRead: return Permission::ClipboardRead;
    // The manifest decides which of the two location permissions is required. A plug-in that
    // declares LocationPrecise, alone or beside Location, is checked for LocationPrecise; one that
    // doesn't is checked for Location.
    case CallMethod::LocationGet: {
      const auto& declared = plugin.manifest.permissions;
      const bool precise = std::find(declared.begin(), declared.end(), Permission::LocationPrecise) != declared.end();
      return precise ? Permission::LocationPrecise : Permission::Location;
    }
    case CallMethod::FilesPick:
    case CallMethod::FilesRead: return Permission::Files;
    case CallMethod::MediaGet: return Permission::MediaRead;
    case CallMethod::MediaControl: return Permission::MediaControl;
    case CallMethod::TimerGet: return Permission::TimerRead;
    case CallMethod::TasksList: return Permission::TasksRead;
    case CallMethod::TasksAdd:
    case CallMethod::TasksComplete: return Permission::TasksWrite;
    case CallMethod::AudioPlaying: return Permission::AudioPlay;
    case CallMethod::AlarmSet:
    case CallMethod::AlarmCancel:
    case CallMethod::AlarmList: return Permission::Alarms;
    default: return std::nullopt;
  }
}

// The widget id narrows a storage call to one widget. For a scope other than Widget the result is
// empty, and the storage calls then go by the plug-in id and key alone.
std::optional<std::string> call_storage_scope(const std::string& widget_id, StorageScope scope) {
  if (scope == StorageScope::Widget) return widget_id;
  return std::nullopt;
}

// The optional fields are written as null when absent, so the reader finds the same six keys in
// each record. A progress of NaN or infinity also becomes null, since JSON has no number for
// either.
NJson pill_record_json(const core::plugins::PillClaim& c) {
  NJson o = NJson::object();
  o["pluginId"] = c.plugin_id;
  o["text"] = c.text;
  o["icon"] = c.icon ? NJson(*c.icon) : NJson(nullptr);
  o["progress"] = c.progress && std::isfinite(*c.progress) ? NJson(*c.progress) : NJson(nullptr);
  o["expiresAt"] = c.expires_at ? NJson(*c.expires_at) : NJson(nullptr);
  o["updatedAt"] = c.updated_at;
  return o;
}

// Alarm records as the alarm service writes them, with keys in byte order.
NJson sorted(const nlohmann::ordered_json& j) { return NJson::parse(json::dump(j)); }

// A link is what a browser reads it as: the system's handler gets the text
// the URL Standard writes back ("https://Example.com/a b" opens as
// "https://example.com/a%20b").
Answer open_plugin_url(PluginHost& host, const std::string& plugin_id, const std::string& url) {
  const std::optional<net::WebUrl> parsed = net::parse_web_url(url);
  if (!parsed) return unexpected(call_error(CommandErrorKind::InvalidInput, "That isn't a valid link"));
  if (parsed->scheme != "https" || !parsed->host) {
    return unexpected(call_error(CommandErrorKind::InvalidInput, "Plugins can only open https links"));
  }
  // The rate limit comes after the link checks, so a refused link doesn't use up the one opening
  // allowed per second.
  if (auto admitted = check_rate_limit(host, plugin_id, "open_url", 1, 1); !admitted) {
    return unexpected(std::move(admitted).error());
  }
  // What is opened is the text written back from the parsed link, the same value that passed the
  // checks above, and not the string the plug-in sent.
  if (auto opened = host.app.opener().open_url(parsed->href()); !opened) {
    return unexpected(internal_error("open plugin link", opened.error().message));
  }
  return NJson(nullptr);
}

// Tests only the form of the name: 1 to 32 ASCII lower-case letters, digits or hyphens. "arrow-up"
// passes, "Arrow" fails at its first letter, and a well-formed name isn't looked up in any list of
// icons.
bool pop_up_icon_name(std::string_view icon) {
  if (icon.empty() || icon.size() > 32) return false;
  for (char c : icon) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

std::string trimmed_text(std::string_view text) { return std::string(core::trim_white_space(text)); }

// The answer of a service route: a built-in's answer at once, a provider's
// through `wait`.
Answer routed(ServiceRoute route, CallWait& wait) {
  // A remote call can't be answered yet, so it is moved into the closure, which must own it
  // because `route` ends with this function. The null returned with it is only a placeholder; the
  // real answer comes from running `wait`.
  if (auto* remote = std::get_if<RemoteCall>(&route)) {
    wait = [remote = std::move(*remote)](std::shared_ptr<PluginHost> host) {
      return call_remote_service(std::move(host), remote);
    };
    return NJson(nullptr);
  }
  return std::get<ServiceAnswer>(std::move(route));
}

// The parameters are taken by value because a coroutine keeps its own copies while it is
// suspended, whereas references could outlive what they point to. The shared pointer keeps the
// host, and with it the runtime and network it hands out, alive until the response is there.
fw::Task<Answer> fetch_for_plugin(std::shared_ptr<PluginHost> host, FetchRequest request,
                                  std::vector<std::string> domains, std::string user_agent) {
  auto fetching = run_net_fetch(host->app.runtime(), host->fetch_network, std::move(request), std::move(domains),
                                std::move(user_agent));
  auto response = co_await std::move(fetching);
  if (!response) co_return unexpected(std::move(response).error());
  co_return write_fetch_answer(*response);
}

// Follows the same pattern as fetch_for_plugin, but a failed lookup brings only a message, so it
// is wrapped here as an InvalidState error.
fw::Task<Answer> locate_for_plugin(std::shared_ptr<PluginHost> host, bool precise) {
  auto locating = get_plugin_location(host->app, precise);
  auto location = co_await std::move(locating);
  if (!location) co_return unexpected(call_error(CommandErrorKind::InvalidState, std::move(location).error()));
  co_return serialize_location(*location);
}

// Expects the plug-in and its permission to have been checked already, as dispatch_plugin_call
// does. Quick kinds return their answer; slow ones fill `wait` and return null. What goes into
// `wait` must own its data, because `plugin` and `call` belong to the caller's frame and are gone
// when it runs.
Answer run_call(PluginHost& host, const std::string& plugin_id, const std::string& widget_id,
                const InstalledPlugin& plugin, PluginCall& call, CallWait& wait) {
  core::Core& core = *host.core;
  auto& plugins = core.plugins;
  // The key names the allowance. Reading and writing the clipboard both use "clipboard", and
  // setting and cancelling alarms both use "alarms", so each pair must keep passing the same
  // numbers.
  auto rate = [&](std::string_view key, uint32_t max, uint32_t window) {
    return check_rate_limit(host, plugin_id, key, max, window);
  };
  switch (call.method) {
    case CallMethod::StorageGet: {
      auto value = from_core(plugins.storage_get(plugin_id, call_storage_scope(widget_id, call.scope), call.key));
      if (!value) return unexpected(std::move(value).error());
      // A key with no stored value is answered with null and isn't an error.
      return *value ? NJson(**value) : NJson(nullptr);
    }
    case CallMethod::StorageSet: {
      if (auto done = from_core(plugins.storage_set(plugin_id, call_storage_scope(widget_id, call.scope), call.key, call.value)); !done) {
        return unexpected(std::move(done).error());
      }
      return NJson(nullptr);
    }
    case CallMethod::StorageDelete: {
      auto existed = from_core(plugins.storage_delete(plugin_id, call_storage_scope(widget_id, call.scope), call.key));
      if (!existed) return unexpected(std::move(existed).error());
      return NJson(*existed);
    }
    case CallMethod::StorageKeys: {
      auto keys = from_core(plugins.storage_keys(plugin_id, call_storage_scope(widget_id, call.scope)));
      if (!keys) return unexpected(std::move(keys).error());
      return NJson(*keys);
    }
    case CallMethod::PillSet: {
      auto pill = from_core(plugins.set_pill(plugin_id, call.claim));
      if (!pill) return unexpected(std::move(pill).error());
      // The answer is built from the record that set_pill returns, not from the claim the plug-in
      // sent.
      return pill_record_json(*pill);
    }
    case CallMethod::PillClear: {
      if (auto done = from_core(plugins.clear_pill(plugin_id)); !done) return unexpected(std::move(done).error());
      return NJson(nullptr);
    }
    case CallMethod::OpenUrl:
      return open_plugin_url(host, plugin_id, call.url);
    case CallMethod::NetFetch: {
      if (auto admitted = rate("net", 60, 60); !admitted) return unexpected(std::move(admitted).error());
      const std::vector<std::string> none;
      // A manifest without a network section gives an empty domain list. `none` is a named const
      // vector so that both arms are lvalues of one type and the reference binds without a
      // temporary.
      const auto& domains = plugin.manifest.network ? plugin.manifest.network->domains : none;
      // The request, the domains and the agent string are copied into the closure. `domains` is a
      // reference here, but capturing it by value copies the vector it refers to.
      wait = [request = call.request, domains, agent = "TobriGaldrum-Plugin/" + plugin_id](std::shared_ptr<PluginHost> h) {
        return fetch_for_plugin(std::move(h), request, domains, agent);
      };
      return NJson(nullptr);
    }
    case CallMethod::Notify: {
      // Both texts are checked before the rate limit, so a notification refused for its length or
      // for being blank doesn't count towards the six allowed per hour.
      if (auto ok = check_text_field(call.title, 64, "a notification title"); !ok) return unexpected(std::move(ok).error());
      if (auto ok = check_text_field(call.body, 240, "a notification body"); !ok) return unexpected(std::move(ok).error());
      if (auto admitted = rate("notify", 6, 3600); !admitted) return unexpected(std::move(admitted).error());
      if (auto shown = show_plugin_notification(host.app, plugin.manifest.name, trimmed_text(call.title), trimmed_text(call.body));
          !shown) {
        return unexpected(call_error(CommandErrorKind::InvalidState, std::move(shown).error()));
      }
      return NJson(nullptr);
    }
    case CallMethod::Peek: {
      if (auto ok = check_text_field(call.title, 48, "a pop-up title"); !ok) return unexpected(std::move(ok).error());
      if (call.detail) {
        if (auto ok = check_text_field(*call.detail, 80, "a pop-up detail"); !ok) return unexpected(std::move(ok).error());
      }
      if (call.icon && !pop_up_icon_name(*call.icon)) {
        return unexpected(call_error(CommandErrorKind::InvalidInput, "unknown pop-up icon"));
      }
      // Both limits must admit the pop-up, and a call stopped by the first never reaches the
      // second. Six pop-ups a minute apart use up the hourly allowance, so a seventh in that
      // window is refused even though a minute has passed.
      if (auto admitted = rate("peek", 1, 60); !admitted) return unexpected(std::move(admitted).error());
      if (auto admitted = rate("peek-hour", 6, 3600); !admitted) return unexpected(std::move(admitted).error());
      // Nothing is displayed at this point: the checked and trimmed fields go back to the caller
      // as the answer, with null for a detail or icon that wasn't given.
      NJson o = NJson::object();
      o["title"] = trimmed_text(call.title);
      o["detail"] = call.detail ? NJson(trimmed_text(*call.detail)) : NJson(nullptr);
      o["icon"] = call.icon ? NJson(*call.icon) : NJson(nullptr);
      return o;
    }
    case CallMethod::ClipboardWrite: {
      if (call.text.size() > kMaxClipboardBytes) {
        return unexpected(call_error(CommandErrorKind::InvalidInput, "at most 1 MB of text"));
      }
      if (auto admitted = rate("clipboard", 10, 10); !admitted) return unexpected(std::move(admitted).error());
      if (auto written = host.app.clipboard().write_text(call.text); !written) {
        return unexpected(internal_error("plugin clipboard write", written.error().message));
      }
      return NJson(nullptr);
    }
    case CallMethod::ClipboardRead: {
      if (auto admitted = rate("clipboard", 10, 10); !admitted) return unexpected(std::move(admitted).error());
      auto text = host.app.clipboard().read_text();
      // A clipboard that can't be read as text gives an empty string, not an error.
      if (!text) return NJson("");
      std::string value = std::move(text).value();
      // The text ends at the first NUL character, so "ab", NUL, "cd" is returned as "ab". The
      // repair to valid UTF-8 follows because the JSON library by default throws when it writes
      // out a string that isn't valid UTF-8.
      if (const size_t nul = value.find('\0'); nul != std::string::npos) value.resize(nul);
      return NJson(core::to_valid_utf8(value));
    }
    case CallMethod::LocationGet: {
      if (auto admitted = rate("location", 6, 60); !admitted) return unexpected(std::move(admitted).error());
      // Asks permission_of again, so the precision used is the one whose permission was checked
      // before this call.
      const bool precise = permission_of(call.method, plugin) == Permission::LocationPrecise;
      wait = [precise](std::shared_ptr<PluginHost> h) { return locate_for_plugin(std::move(h), precise); };
      return NJson(nullptr);
    }
    case CallMethod::FilesPick: {
      auto extensions = normalize_file_types(call.accept);
      if (!extensions) return unexpected(call_error(CommandErrorKind::InvalidInput, std::move(extensions).error()));
      auto picked = pick_plugin_files(host, plugin_id, plugin.manifest.name, *extensions, call.multiple);
      if (!picked) return unexpected(std::move(picked).error());
      return serialize_picked_files(*picked);
    }
    case CallMethod::FilesRead: {
      // The plug-in names a file by its handle, never by a path. The lookup also takes the
      // plug-in's id, and the path and name that are read come from the stored record.
      auto record = host.core->plugins.get_plugin_file(plugin_id, call.handle);
      if (!record) return unexpected(command_error_from_core(std::move(record).error()));
      auto content = read_picked_file(record->path, record->name);
      if (!content) return unexpected(call_error(CommandErrorKind::InvalidState, std::move(content).error()));
      return serialize_file_content(*content);
    }
    case CallMethod::MediaGet:
      // Media, timer and task kinds are shorthand for service calls with a fixed service and
      // method name, and they take the same route as ServiceCall, so they too may be answered
      // through `wait`.
      return routed(call_service(host, plugin, "galdrum.tobri.media/media@1", "get", nullptr, ""), wait);
    case CallMethod::MediaControl:
      return routed(call_service(host, plugin, "galdrum.tobri.media/media@1", "control",
                          NJson{{"action", std::string(media_action_name(call.action))}}, ""), wait);
    case CallMethod::TimerGet:
      return routed(call_service(host, plugin, "galdrum.tobri.timer/timer@1", "get", nullptr, ""), wait);
    case CallMethod::TasksList:
      return routed(call_service(host, plugin, "galdrum.tobri.tasks/tasks@1", "list", nullptr, call.day), wait);
    case CallMethod::TasksAdd:
      // The nested braces build an object with one key: a title of "Buy milk" is sent as {"title":
      // "Buy milk"}, and the day travels separately as the last argument.
      return routed(call_service(host, plugin, "galdrum.tobri.tasks/tasks@1", "add", NJson{{"title", call.title}}, call.day), wait);
    case CallMethod::TasksComplete:
      return routed(call_service(host, plugin, "galdrum.tobri.tasks/tasks@1", "complete", NJson{{"id", call.id}}, ""), wait);
    case CallMethod::AudioPlaying:
      // Only hands the flag back. The AudioPlay permission has been checked by the time this runs.
      return NJson(call.playing);
    case CallMethod::AlarmSet: {
      if (auto admitted = rate("alarms", 60, 60); !admitted) return unexpected(std::move(admitted).error());
      auto alarm = from_core(core::alarms::alarm_set(core.alarms, plugin_id, call.alarm));
      if (!alarm) return unexpected(std::move(alarm).error());
      log::info(kDispatchLog, "alarm set: {}/{} at {} (full screen: {})", plugin_id, call.alarm.key,
                json::dump((*alarm)["at"]), call.alarm.full_screen);
      // A new alarm may already be due: the ringing state follows.
      sync_ringing_alarms(host.app, host.core);
      return sorted(*alarm);
    }
    case CallMethod::AlarmCancel: {
      if (auto admitted = rate("alarms", 60, 60); !admitted) return unexpected(std::move(admitted).error());
      auto existed = from_core(core::alarms::alarm_cancel(core.alarms, plugin_id, call.key));
      if (!existed) return unexpected(std::move(existed).error());
      log::info(kDispatchLog, "alarm cancelled: {}/{} (existed: {})", plugin_id, call.key, *existed);
      // The cancelled alarm may be one that is ringing, so the ringing state is brought up to date
      // here too. This runs even when no alarm had that key, in which case the answer is false.
      sync_ringing_alarms(host.app, host.core);
      return NJson(*existed);
    }
    case CallMethod::AlarmList: {
      auto list = from_core(core::alarms::alarm_list(core.alarms, plugin_id));
      if (!list) return unexpected(std::move(list).error());
      return sorted(*list);
    }
    case CallMethod::SettingsGet: {
      auto values = from_core(core.plugin_settings.read_plugin_settings(plugin_id));
      if (!values) return unexpected(std::move(values).error());
      // Writing the values out and parsing them again gives the plain NJson type that an answer
      // must have, as sorted() does for alarms.
      return NJson::parse(json::dump(*values));
    }
    case CallMethod::SettingsOpen: {
      if (auto admitted = rate("settingsOpen", 6, 60); !admitted) return unexpected(std::move(admitted).error());
      open_settings_window(host.app, "plugin/" + plugin_id);
      return NJson(nullptr);
    }
    case CallMethod::StatsRecord: {
      if (auto admitted = rate("stats", 120, 60); !admitted) return unexpected(std::move(admitted).error());
      if (auto done = from_core(core.stats.record_stat(plugin_id, call.metric, call.number, call.day)); !done) {
        return unexpected(std::move(done).error());
      }
      return NJson(nullptr);
    }
    case CallMethod::ServiceCall:
      // `call` is dispatch_plugin_call's own copy and isn't read again after this, so its
      // arguments can be moved out.
      return routed(call_service(host, plugin, call.service, call.name, std::move(call.args), call.today), wait);
    case CallMethod::ServiceAvailable:
      return NJson(builtin_service_available(host, call.service));
    case CallMethod::ServiceEmit:
      return emit_service_event(host, plugin_id, call.name, call.event, call.data);
  }
  // The switch has no default, which lets a compiler warn about a kind without a case. A value
  // that matches no case ends here as an internal error.
  return unexpected(internal_error("plugin call", "unknown call kind"));
}

}  // namespace

// Blank text is refused after trimming, but the length is taken from the untrimmed text, so
// surrounding spaces count towards `max`. The label starts the message, as in "a pop-up title must
// be 1–48 characters".
Expected<Ok, CommandError> check_text_field(std::string_view text, size_t max, std::string_view label) {
  if (core::trim_white_space(text).empty() || core::char_count(text) > max) {
    return unexpected(call_error(CommandErrorKind::InvalidInput, fmt::format("{} must be 1–{} characters", label, max)));
  }
  return Ok{};
}

// `wait` should come in empty, and the caller must look at it after a success: if it is set, the
// returned null is a placeholder and the answer comes from running it. Null alone proves nothing,
// since a missing storage key is also answered with null.
Expected<NJson, CommandError> dispatch_plugin_call(PluginHost& host, const std::string& plugin_id,
                                                   const std::string& widget_id, PluginCall call, CallWait& wait) {
  auto& plugins = host.core->plugins;
  // This comes first because the permission lookup below reads the manifest of the plug-in it
  // returns, and an unusable plug-in must not get as far as running a call.
  auto usable = from_core(plugins.require_usable_plugin(plugin_id));
  if (!usable) return unexpected(std::move(usable).error());
  if (const std::optional<Permission> needed = permission_of(call.method, *usable)) {
    auto held = from_core(plugins.require_permission(plugin_id, *needed));
    if (!held) return unexpected(std::move(held).error());
  }
  return run_call(host, plugin_id, widget_id, *usable, call, wait);
}

}  // namespace tobri::desktop
