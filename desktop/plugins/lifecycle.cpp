/*
 * Keeps three things in step for one plug-in id: the manifest.json in a folder, the row in the
 * plug-in store and the frame slot in host.slots. Install and reload read and check the manifest
 * before they change the store. Store writes happen under the lock that host.install_lock gives
 * for the id; the slot changes after that lock is let go, and only when the write succeeded. Core
 * errors pass out through from_core, while refusals made here carry their own kind and message.
 */
#include "desktop/plugins/lifecycle.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "core/base/text.h"
#include "core/core_state.h"
#include "core/plugins/builtin.h"
#include "core/plugins/install.h"
#include "core/plugins/manifest_json.h"
#include "core/settings/keys.h"
#include "desktop/alarms/alarms.h"
#include "desktop/ipc/result.h"
#include "desktop/plugins/host.h"
#include "framework/chosen_file.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

using core::plugins::InstalledPlugin;
using core::plugins::PluginSource;

constexpr std::string_view kPluginsLog = "tobri_desktop_lib::plugins";

CommandError refusal(CommandErrorKind kind, std::string message) { return CommandError{kind, std::move(message)}; }

// Preview, install and reload all parse through here, so the same text is judged by the same rules
// and app version in each.
Expected<core::plugins::Manifest, CommandError> parse_manifest_for_app(const PluginHost& host, std::string_view text) {
  return from_core(core::plugins::parse_checked_manifest(text, host.app_version));
}

}  // namespace

// An unset value and any text other than exactly "true" count as off; a failed read of the setting
// is returned as its own error. Of the steps below only install_folder asks, so an installed
// folder plug-in still reloads while the mode is off.
Expected<Ok, CommandError> require_developer_mode(core::Core& core) {
  auto value = from_core(core.settings.get(kDeveloperModeKey));
  if (!value) return unexpected(std::move(value).error());
  if (*value && **value == "true") return Ok{};
  return unexpected(refusal(CommandErrorKind::InvalidState, "Turn on developer mode to load plugins from a folder"));
}

Expected<std::string, CommandError> read_folder_manifest(const std::string& folder) {
  constexpr std::size_t kMaxManifest = 65'536;
  const std::string path = (std::filesystem::path(folder) / "manifest.json").string();
  struct stat st {};
  // Any failure of stat gives this one message. A directory or a FIFO named manifest.json passes
  // here and is refused by the read below.
  if (::stat(path.c_str(), &st) != 0) {
    return unexpected(refusal(CommandErrorKind::InvalidInput, "No manifest.json in " + folder));
  }
  const auto too_large = [] { return unexpected(refusal(CommandErrorKind::InvalidInput, "manifest.json is too large")); };
  // 65,536 bytes pass and 65,537 are refused without reading. The size is only a first look, so
  // the read carries the same limit.
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxManifest) return too_large();
  auto read = fw::read_chosen_file(path, kMaxManifest);
  if (!read) {
    // The file grew after it was measured.
    if (read.error().kind == fw::ChosenFileError::Kind::TooLarge) return too_large();
    return unexpected(refusal(CommandErrorKind::InvalidInput, "Can't read manifest.json: " + read.error().message));
  }
  std::string text = std::move(read).value();
  if (!core::is_valid_utf8(text)) {
    return unexpected(refusal(CommandErrorKind::InvalidInput, "Can't read manifest.json: stream did not contain valid UTF-8"));
  }
  return text;
}

Expected<fw::Json, CommandError> preview_folder(PluginHost& host, const std::string& folder) {
  auto text = read_folder_manifest(folder);
  if (!text) return unexpected(std::move(text).error());
  auto manifest = parse_manifest_for_app(host, *text);
  if (!manifest) return unexpected(std::move(manifest).error());
  const bool installed = bool(host.core->plugins.load_plugin(manifest->id));
  fw::Json out = fw::Json::object();
  out["path"] = folder;
  out["manifest"] = fw::Json::parse(core::plugins::write_manifest(*manifest));
  out["installed"] = installed;
  return out;
}

PluginResult install_folder(PluginHost& host, const std::string& folder,
                            const std::vector<core::plugins::Permission>& permissions,
                            const std::vector<std::string>& domains) {
  if (auto gate = require_developer_mode(*host.core); !gate) return unexpected(std::move(gate).error());
  auto text = read_folder_manifest(folder);
  if (!text) return unexpected(std::move(text).error());
  auto manifest = parse_manifest_for_app(host, *text);
  if (!manifest) return unexpected(std::move(manifest).error());
  // Without a network part the manifest declares no domains, and the caller must pass an empty
  // list. The empty vector is a named local because declared_domains may refer to it.
  const std::vector<std::string> no_domains;
  const auto& declared_domains = manifest->network ? manifest->network->domains : no_domains;
  // Both lists are compared in full and in order: with a, b declared, a confirmed b, a is refused,
  // and so is a list with one entry more or less.
  if (permissions != manifest->permissions || domains != declared_domains) {
    return unexpected(refusal(CommandErrorKind::InvalidState,
                            "The plugin's permissions changed since you looked \u2014 load it again"));
  }
  PluginResult installed = [&]() -> PluginResult {
    // Declared before the guard, so it is destroyed after it and the mutex outlives its unlock.
    std::shared_ptr<std::mutex> lock_of_id = host.install_lock(manifest->id);
    std::lock_guard lock(*lock_of_id);
    return from_core(host.core->plugins.install_folder_plugin(folder, *text, host.app_version));
  }();
  if (!installed) return installed;
  host.slots.update_folder(installed->id, folder);
  log::info(kPluginsLog, "plugin {} installed from {}", installed->id, folder);
  return installed;
}

// The row is loaded three times: without the lock to learn the kind and the folder, under it as
// the base for the write, and last to answer with what the store holds. The file is read before
// the lock is taken, so a slow disk doesn't hold up other steps on this id.
PluginResult reload_plugin(PluginHost& host, const std::string& id) {
  auto& plugins = host.core->plugins;
  auto first = from_core(plugins.load_plugin(id));
  if (!first) return first;
  if (first->source.kind != PluginSource::Kind::Folder) {
    return unexpected(refusal(CommandErrorKind::InvalidState, "Only developer-mode plugins reload from a folder"));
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
    auto manifest = parse_manifest_for_app(host, *text);
    if (!manifest) return unexpected(std::move(manifest).error());
    // The lock, the row and the slot all belong to `id`, so a manifest naming another one is
    // refused before anything is written.
    if (manifest->id != id) {
      return unexpected(refusal(CommandErrorKind::InvalidInput,
                              "manifest.json now says \"id\": \"" + manifest->id +
                                  "\"; a plugin's id can't change (remove it and load it again)"));
    }
    // Only the manifest and the time change; everything else, a block reason included, comes from
    // the row just read under the lock.
    InstalledPlugin record = std::move(base).value();
    record.manifest = std::move(manifest).value();
    record.updated_at = plugins.clock().now_ms();
    if (auto written = from_core(plugins.store().upsert_plugin(record)); !written) {
      return unexpected(std::move(written).error());
    }
  }
  host.slots.update_folder(id, first->source.path);
  return from_core(plugins.load_plugin(id));
}

PluginResult set_plugin_enabled(PluginHost& host, const std::string& id, bool enabled) {
  auto& plugins = host.core->plugins;
  {
    // Turning on checks the block under the install lock, so a block (or a
    // removal) that runs at the same time comes wholly before or after.
    std::shared_ptr<std::mutex> lock_of_id = host.install_lock(id);
    std::lock_guard lock(*lock_of_id);
    // Turning off skips this check, so a blocked plug-in can still be turned off.
    if (enabled) {
      auto loaded = from_core(plugins.load_plugin(id));
      if (!loaded) return loaded;
      if (loaded->blocked) {
        return unexpected(refusal(CommandErrorKind::InvalidState, "It was removed by Tobri Galdrum for safety: " + *loaded->blocked));
      }
    }
    auto changed = from_core(plugins.store().set_enabled(id, enabled, plugins.clock().now_ms()));
    if (!changed) return unexpected(std::move(changed).error());
    // False from the store is answered as not found. When turning off, nothing earlier has looked
    // the id up, so this is where an unknown one is caught.
    if (!*changed) return unexpected(command_error_from_core(core::CoreError::not_found("plugin", id)));
  }
  auto reloaded = from_core(plugins.load_plugin(id));
  if (!reloaded) return reloaded;
  if (enabled) {
    host.slots.update_folder(id, reloaded->source.path);
  } else {
    host.slots.release(id);
  }
  return reloaded;
}

Expected<Ok, CommandError> uninstall_plugin(PluginHost& host, const std::string& id) {
  auto& plugins = host.core->plugins;
  std::optional<InstalledPlugin> loaded;
  {
    std::shared_ptr<std::mutex> lock_of_id = host.install_lock(id);
    std::lock_guard lock(*lock_of_id);
    auto found = from_core(plugins.load_plugin(id));
    if (!found) return unexpected(std::move(found).error());
    if (core::plugins::builtin_rank(id).has_value()) {
      return unexpected(refusal(CommandErrorKind::InvalidState, "Built-in plugins can be turned off, not removed"));
    }
    auto removed = from_core(plugins.store().remove(id, plugins.clock().now_ms()));
    if (!removed) return unexpected(std::move(removed).error());
    if (!*removed) return unexpected(command_error_from_core(core::CoreError::not_found("plugin", id)));
    loaded = std::move(found).value();
  }
  host.slots.release(id);
  // A folder plug-in's files stay on disk; only a marketplace version's folder is deleted. The row
  // is already gone, so a failed deletion, or no plug-ins folder to look in, doesn't fail the
  // removal.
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

}  // namespace tobri::desktop
