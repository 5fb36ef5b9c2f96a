#include "desktop/plugins/install.h"

#include <pthread.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "core/base/text.h"
#include "core/core_state.h"
#include "core/json/read.h"
#include "core/json/record.h"
#include "core/market/blocklist.h"
#include "core/market/package_check.h"
#include "core/plugins/validate.h"
#include "desktop/ipc/result.h"
#include "desktop/plugins/host.h"
#include "desktop/plugins/market.h"
#include "desktop/shell/shell.h"
#include "framework/files.h"
#include "framework/guarded.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using core::plugins::InstalledPlugin;
using core::plugins::PluginSource;
using InstallResult = Expected<InstalledPlugin, CommandError>;

CommandError state_error(std::string message) { return CommandError{CommandErrorKind::InvalidState, std::move(message)}; }

// The network domains a manifest declares (none without a network section).
const std::vector<std::string>& declared_domains(const core::plugins::Manifest& m) {
  static const std::vector<std::string> kNone;
  return m.network ? m.network->domains : kNone;
}

// Nanoseconds since 1970 on the system clock; 0 before it.
std::string unpack_nanos() {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  return std::to_string(nanos < 0 ? 0 : nanos);
}

// Writes every file below `dir`; the first failure's error.
std::error_code write_package_files(const fs::path& dir, const std::vector<core::market::PackageFile>& files) {
  std::error_code ec;
  for (const auto& file : files) {
    const fs::path target = dir / fs::path(file.path);
    fs::create_directories(target.parent_path(), ec);
    if (ec) return ec;
    ec = fw::write_whole_file(target, file.bytes);
    if (ec) return ec;
  }
  return ec;
}

// The stored issue time: an optional sign and digits within the signed
// 64-bit range; anything else (or nothing) is 0.
int64_t read_issued_at(const std::optional<std::string>& stored) {
  if (!stored) return 0;
  std::string_view text = *stored;
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // from_chars takes a minus sign but no plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (digits.empty()) return 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

// One entry of the updates answer.
struct Offered {
  std::string id;
  std::string version;
  std::optional<std::string> descriptor;
};

const auto& offered_list() {
  static const auto kOffered = json::record<Offered>("Offered")
                                   .field("id", &Offered::id)
                                   .field("version", &Offered::version)
                                   .field("descriptor", &Offered::descriptor);
  static const auto kList = json::vector_of(kOffered);
  return kList;
}

// Whether `offered` is a later version than `installed` (both readable).
bool is_newer(std::string_view offered, std::string_view installed) {
  auto a = core::plugins::parse_version(offered);
  auto b = core::plugins::parse_version(installed);
  return a && b && *a > *b;
}

// The installed list's rule for an id and a version.
bool listable_in_updates(std::string_view text) { return is_plugin_id_text(text); }

// Waits `delay` on the app's time source. False when the runtime has shut
// down and will run nothing more (the process is ending).
bool wait_on_app_time(const fw::AppHandle& app, std::chrono::milliseconds delay) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> woken = done->get_future();
  // The timed work holds the only promise: a runtime that lets the work go
  // without running it breaks the promise.
  fw::TimedTask task = app.runtime().post_after(delay, [done = std::move(done)] { done->set_value(); });
  try {
    woken.get();
    return true;
  } catch (const std::future_error&) {
    return false;
  }
}

void run_plugin_update_thread(std::shared_ptr<PluginHost> host) {
  if (!wait_on_app_time(host->app, kFirstUpdateWait)) return;
  // The plug-in rows that did not read at the last turn that listed them:
  // each is warned about once, and again only after it read in between.
  std::set<std::string> told;
  while (!is_quitting()) {
    fw::run_guarded(kInstallLog, "a plugin update turn", [&] {
      std::vector<core::plugins::UnreadablePlugin> unreadable;
      if (auto blocklist = check_blocklist(*host, &unreadable); !blocklist) {
        log::info(kInstallLog, "plugin blocklist: {}", debug_command_error(blocklist.error()));
      }
      auto updates = check_plugin_updates(*host, &unreadable);
      if (!updates) log::info(kInstallLog, "plugin updates: {}", debug_command_error(updates.error()));
      std::set<std::string> seen;
      for (const core::plugins::UnreadablePlugin& row : unreadable) {
        if (seen.insert(row.id).second && !told.count(row.id)) {
          log::warn(kInstallLog, "plugin updates left out plugin {}: {}", row.id, row.error.display());
        }
      }
      // A turn that could not list the plug-ins at all tells nothing of them.
      if (updates || !seen.empty()) told = std::move(seen);
    });
    if (!wait_on_app_time(host->app, kUpdateTurnWait)) return;
  }
}

}  // namespace

fw::Status emit_plugins_changed(const fw::AppHandle& app) { return app.emit(kPluginsChangedEvent, Json(nullptr)); }

InstallResult install_market_version(PluginHost& host, const core::market::Descriptor& descriptor) {
  const std::string& id = descriptor.id;
  const std::string& version = descriptor.version;
  // 1. A withdrawn version is refused before anything is sent.
  if (auto reason = host.block_reason(id, version)) {
    return unexpected(state_error("Tobri Galdrum removed this version for safety: " + *reason));
  }
  // 2. Nothing in the names needs escaping in a URL or a path.
  if (!is_plugin_id_text(id) || !is_plugin_id_text(version)) {
    return unexpected(state_error("That isn't a plugin version."));
  }
  // 3-6. The package, read into memory up to one byte over the largest.
  net::Request request;
  request.url = host.market_base_url + "/plugins/" + id + "/" + version + "/download";
  request.max_body = kMaxDownloadBytes - 1;
  auto answer = host.http.send(request);
  if (!answer && answer.error().kind == net::FailureKind::TooLarge && answer.error().status != 0 &&
      answer.error().status != 200) {
    // The status comes before the body, which is not looked at then.
    return unexpected(state_error("That plugin version isn't available any more."));
  }
  if (!answer && answer.error().kind == net::FailureKind::TooLarge) {
    // Longer than any package: the size check's refusal.
    return unexpected(command_error_from_core(
        core::CoreError::invalid_input("the package isn't the size the marketplace signed")));
  }
  if (!answer) return unexpected(state_error(market_unreachable(answer.error().message)));
  if (answer->status != 200) return unexpected(state_error("That plugin version isn't available any more."));
  // 7. Exactly the package the marketplace signed.
  auto package = from_core(core::market::check_package(answer->body, descriptor));
  if (!package) return unexpected(std::move(package).error());
  answer->body.clear();
  // 8, 9.
  auto plugins = plugins_dir(host.app);
  if (!plugins) return unexpected(std::move(plugins).error());
  const fs::path folder = *plugins / id;
  const fs::path temporary = folder / ("." + version + "-" + unpack_nanos());
  const fs::path target = folder / version;

  // Installs of one id run one at a time, from the unpacking to the clean-up.
  std::shared_ptr<std::mutex> lock_of_id = host.install_lock(id);
  std::lock_guard lock(*lock_of_id);
  // A failed install leaves nothing behind: its unpacked files go, the same
  // version installed before comes back, and the plug-in's folder goes when
  // this install made it.
  std::error_code not_there;
  const bool folder_was_there = fs::exists(fs::symlink_status(folder, not_there));
  fs::path set_aside;
  bool moved_in = false;
  auto undo = [&] {
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    if (moved_in) fs::remove_all(target, ignored);
    if (!set_aside.empty()) fs::rename(set_aside, target, ignored);
    if (!folder_was_there) fs::remove(folder, ignored);
  };
  // 10. Unpack beside the installed version.
  if (std::error_code ec = write_package_files(temporary, package->files)) {
    undo();
    return unexpected(internal_io_error("unpack plugin", ec));
  }
  // 11. Into place by rename. The same version installed before is moved
  // aside first and comes back when the install fails, so a failed
  // re-install leaves it as it was; the clean-up below removes it.
  std::error_code ec;
  if (fs::exists(fs::symlink_status(target, not_there))) {
    const fs::path aside = folder / ("." + version + "-" + unpack_nanos() + "-replaced");
    fs::rename(target, aside, ec);
    if (ec) {
      undo();
      return unexpected(internal_io_error("unpack plugin", ec));
    }
    set_aside = aside;
  }
  fs::rename(temporary, target, ec);
  if (ec) {
    undo();
    return unexpected(internal_io_error("unpack plugin", ec));
  }
  moved_in = true;
  // 12. The record.
  auto installed = from_core(host.core->plugins.install_plugin(
      PluginSource::marketplace(core::to_valid_utf8(target.string())), package->manifest_text, host.app_version));
  if (!installed) {
    undo();
    return installed;
  }
  // 13, 14.
  host.slots.update_folder(installed->id, target.string());
  host.drop_pending_update(id);
  // 15. Older versions and left-over temporary folders go.
  std::error_code list_error;
  for (fs::directory_iterator it(folder, list_error), end; !list_error && it != end; it.increment(list_error)) {
    if (it->path().filename() == version) continue;
    std::error_code ignored;
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) fs::remove_all(it->path(), ignored);
  }
  log::info(kInstallLog, "plugin {}@{} installed from the marketplace", id, version);
  return installed;
}

InstallResult install_from_market(PluginHost& host, const std::string& plugin_id,
                                 const std::vector<core::plugins::Permission>& permissions,
                                 const std::vector<std::string>& domains) {
  auto details = fetch_market_details(host, plugin_id);
  if (!details) return unexpected(std::move(details).error());
  const json::Value* text = details->is_object() ? details->find("descriptor") : nullptr;
  if (!text || !text->is_string()) return unexpected(state_error("That plugin isn't available right now."));
  auto descriptor = from_core(core::market::verify_package_signature(text->as_string(), market_key()));
  if (!descriptor) return unexpected(std::move(descriptor).error());
  if (descriptor->id != plugin_id) return unexpected(state_error("The marketplace sent a different plugin."));
  if (descriptor->permissions != permissions || descriptor->domains != domains) {
    return unexpected(state_error("The plugin's permissions changed since you looked \u2014 open it again"));
  }
  return install_market_version(host, *descriptor);
}

InstallResult apply_pending_update(PluginHost& host, const std::string& plugin_id) {
  std::optional<PendingUpdate> pending = host.pending_update(plugin_id);
  if (!pending) return unexpected(state_error("There's no update waiting for this plugin."));
  auto descriptor = from_core(core::market::verify_package_signature(pending->descriptor, market_key()));
  if (!descriptor) return unexpected(std::move(descriptor).error());
  return install_market_version(host, *descriptor);
}

Expected<Ok, CommandError> check_blocklist(PluginHost& host,
                                           std::vector<core::plugins::UnreadablePlugin>* unreadable) {
  auto answer = market_get(host, "/plugins/blocklist");
  if (!answer) return unexpected(state_error(std::move(answer).error()));
  const json::Value* text = answer->is_object() ? answer->find("blocklist") : nullptr;
  if (!text || !text->is_string()) return unexpected(state_error(market_unreachable("no blocklist in the answer")));
  auto blocklist = from_core(core::market::verify_blocklist(text->as_string(), market_key()));
  if (!blocklist) return unexpected(std::move(blocklist).error());

  core::Core& core = *host.core;
  auto stored = from_core(core.settings.get(kBlocklistIssuedAtKey));
  if (!stored) return unexpected(std::move(stored).error());
  if (blocklist->issued_at < read_issued_at(*stored)) {
    log::warn(kInstallLog, "ignored an older plugin blocklist");
    return Ok{};
  }
  if (auto put = core.settings.put_setting(kBlocklistIssuedAtKey, std::to_string(blocklist->issued_at)); !put) {
    return unexpected(command_error_from_core(std::move(put).error()));
  }
  auto listed = from_core(core.plugins.list_plugins());
  if (!listed) return unexpected(std::move(listed).error());
  if (unreadable) unreadable->insert(unreadable->end(), listed->unreadable.begin(), listed->unreadable.end());
  bool blocked_any = false;
  for (const InstalledPlugin& p : listed->plugins) {
    if (p.source.kind != PluginSource::Kind::Marketplace || p.blocked) continue;
    auto reason = core::market::find_block_entry(blocklist->entries, p.id, p.manifest.version);
    if (!reason) continue;
    log::warn(kInstallLog, "plugin {}@{} blocked: {}", p.id, p.manifest.version, *reason);
    {
      // A block and an install or a turning on of the same id do not interleave.
      std::shared_ptr<std::mutex> lock_of_id = host.install_lock(p.id);
      std::lock_guard lock(*lock_of_id);
      auto blocked = from_core(core.plugins.block_plugin(p.id, *reason));
      if (!blocked) return unexpected(std::move(blocked).error());
    }
    host.slots.release(p.id);
    blocked_any = true;
  }
  host.set_blocklist(std::move(blocklist).value());
  if (blocked_any) (void)emit_plugins_changed(host.app);
  return Ok{};
}

Expected<Ok, CommandError> check_plugin_updates(PluginHost& host,
                                                std::vector<core::plugins::UnreadablePlugin>* unreadable) {
  auto listed = from_core(host.core->plugins.list_plugins());
  if (!listed) return unexpected(std::move(listed).error());
  if (unreadable) unreadable->insert(unreadable->end(), listed->unreadable.begin(), listed->unreadable.end());
  std::vector<const InstalledPlugin*> kept;
  std::string installed_list;
  for (const InstalledPlugin& p : listed->plugins) {
    if (p.source.kind != PluginSource::Kind::Marketplace) continue;
    kept.push_back(&p);
    if (!listable_in_updates(p.id) || !listable_in_updates(p.manifest.version)) continue;
    if (!installed_list.empty()) installed_list += ',';
    installed_list += p.id + "@" + p.manifest.version;
  }
  if (installed_list.empty()) return Ok{};
  auto answer = market_get(host, "/plugins/updates?app=" + host.app_version + "&installed=" + installed_list);
  if (!answer) return unexpected(state_error(std::move(answer).error()));
  static const json::Value kNull;
  const json::Value* updates = answer->is_object() ? answer->find("updates") : nullptr;
  auto offers = offered_list()(updates ? *updates : kNull);
  if (!offers) return unexpected(state_error(market_unreachable(offers.error().to_string())));

  bool changed = false;
  for (const Offered& offer : *offers) {
    if (!offer.descriptor) continue;
    auto descriptor = core::market::verify_package_signature(*offer.descriptor, market_key());
    if (!descriptor || descriptor->id != offer.id || descriptor->version != offer.version) {
      log::warn(kInstallLog, "plugin update {}@{}: bad signature", offer.id, offer.version);
      continue;
    }
    const InstalledPlugin* installed = nullptr;
    for (const InstalledPlugin* p : kept) {
      if (p->id == descriptor->id) installed = p;
      if (installed) break;
    }
    if (!installed) continue;
    const bool same = descriptor->permissions == installed->manifest.permissions &&
                      descriptor->domains == declared_domains(installed->manifest);
    if (same) {
      // Hardening: an offer of the installed version or an older one is
      // never installed without the user; it waits like a grown one.
      if (is_newer(descriptor->version, installed->manifest.version)) {
        auto done = install_market_version(host, *descriptor);
        if (done) {
          changed = true;
        } else {
          log::warn(kInstallLog, "plugin update {}@{} failed: {}", descriptor->id, descriptor->version,
                    debug_command_error(done.error()));
        }
        continue;
      }
    }
    host.put_pending_update(PendingUpdate{descriptor->id, descriptor->version, descriptor->permissions,
                                          descriptor->domains, *offer.descriptor});
    changed = true;
  }
  if (changed) (void)emit_plugins_changed(host.app);
  return Ok{};
}

void start_plugin_update_thread(const std::shared_ptr<PluginHost>& host) {
  try {
    std::thread thread([host] {
      pthread_setname_np(pthread_self(), "tobri-plugin-up");
      run_plugin_update_thread(host);
    });
    thread.detach();
  } catch (const std::system_error& e) {
    log::error(kInstallLog, "could not start the plugin update thread: {}", e.code().message());
  }
}

}  // namespace tobri::desktop
