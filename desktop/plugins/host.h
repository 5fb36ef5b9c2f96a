// PluginHost: the plug-in runtime's managed state. The set-up hook publishes
// it with the app, the Core, the host HTTP client, the marketplace base URL
// and the 16 empty frame slots; frame requests are served only once it
// exists. Plug-in commands receive it as `host`.
//
// Each member below has a lock of its own, held for one operation and never
// across store, file or network work, and no operation holds two of them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/expected.h"
#include "core/market/blocklist.h"
#include "core/plugins/permissions.h"
#include "desktop/ipc/error.h"
#include "desktop/plugins/fetch_proxy.h"
#include "desktop/plugins/rate_limits.h"
#include "desktop/plugins/remote.h"
#include "framework/app.h"
#include "net/http_client.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

// The recorded folder, held open (host.cpp).
struct HeldFolder;

// A plug-in's folder as the frame file server serves it: recorded once, when
// the plug-in takes a slot, is installed, reloaded or turned on, and never
// resolved again per request. A request opens `resolved` without following a
// link in its last part and serves only when it finds the same device and
// inode there, so a folder replaced since by a link or by another folder
// serves nothing. The recorded folder stays open for as long as a copy of the
// record lives (one descriptor per slot holder, at most 16): a folder removed
// keeps its inode while it is held, so one made again at the same place gets
// another number even on file systems that hand a freed number straight out
// again (as ext4 does).
struct FrameFolder {
  std::string path;      // the folder as the plug-in's record names it
  std::string resolved;  // `path` with its links resolved; empty when nothing was there
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::shared_ptr<const HeldFolder> held;  // none when nothing was there

  // Resolves and identifies the folder at `path` now.
  static FrameFolder record(const std::string& path);
};

// The frame slot table: which plug-in holds which of the 16 frame origins,
// and from which folder its files are served. Nothing of it is stored.
class FrameSlotTable {
 public:
  static constexpr unsigned kSlots = 16;

  struct Entry {
    std::string plugin_id;
    FrameFolder folder;
  };

  // The plug-in's slot (kept when it has one, else the lowest free one);
  // none when all 16 are held by others (nothing changes then). A plug-in
  // that already holds a slot for the same folder keeps that folder's
  // record; else `folder` is recorded now, before the table's lock is taken.
  std::optional<unsigned> assign(const std::string& plugin_id, const std::string& folder);
  // Frees the plug-in's slot and forgets its folder; nothing when it holds none.
  void release(std::string_view plugin_id);
  // Records the folder of a plug-in that holds a slot anew (after an
  // install, a reload or turning it on); a plug-in without a slot gets its
  // folder recorded when it is assigned one.
  void update_folder(std::string_view plugin_id, const std::string& folder);
  // Copies of the holder of slot n and its folder.
  std::optional<Entry> entry(unsigned n) const;
  std::optional<std::string> plugin_in_slot(unsigned n) const;
  std::optional<unsigned> slot_of(std::string_view plugin_id) const;
  std::vector<std::string> holders() const;

 private:
  mutable std::mutex mutex_;
  std::array<std::optional<std::string>, kSlots> slots_;
  std::map<std::string, unsigned, std::less<>> slot_by_plugin_;
  std::map<std::string, FrameFolder, std::less<>> folder_by_plugin_;
};

// "http://qx-{n}.localhost".
std::string frame_origin(unsigned slot);

// An offered plug-in version that waits for the user's approval.
struct PendingUpdate {
  std::string id;
  std::string version;
  std::vector<core::plugins::Permission> permissions;
  std::vector<std::string> domains;
  std::string descriptor;  // the signed descriptor text as the marketplace sent it
};

class PluginHost {
 public:
  // The host client's rules (set-up step 3).
  static constexpr const char* kUserAgent = "TobriGaldrum/0.2.2";
  static net::ClientOptions host_client_options();

  PluginHost(fw::AppHandle app, std::shared_ptr<core::Core> core, net::HttpClient http,
             std::string market_base_url, std::string app_version);

  const fw::AppHandle app;
  const std::shared_ptr<core::Core> core;
  const net::HttpClient http;
  const std::string market_base_url;
  const std::string app_version;  // MAJOR.MINOR.PATCH
  FrameSlotTable slots;
  // The origin of frame slot n as the backend's pages see it (headless
  // "http://qx-{n}.localhost:PORT", GTK "qx-{n}://localhost"): what
  // plugins_frame_origin answers, what the frame file server's policy names
  // and what the navigation guard lets frames go to.
  std::string frame_origin_of(unsigned slot) const;
  // The plug-in calls' rate logs and the service requests that wait for
  // their provider.
  RateLogs rate_logs;
  PendingRequests pending;
  // What the plug-ins' network requests go through (set by tests only).
  FetchNetwork fetch_network = system_fetch_network();

  // The last accepted blocklist; empty until one is accepted.
  void set_blocklist(core::market::Blocklist list);
  std::optional<std::string> block_reason(std::string_view id, std::string_view version) const;

  // The pending updates, at most one per plug-in.
  void put_pending_update(PendingUpdate update);
  void drop_pending_update(std::string_view id);
  std::optional<PendingUpdate> pending_update(std::string_view id) const;
  std::vector<PendingUpdate> pending_updates() const;

  // The install lock of one plug-in id: installs, reloads, removal, turning
  // on and blocking of one id run one at a time. The lock lives as long as
  // someone holds the returned pointer.
  std::shared_ptr<std::mutex> install_lock(const std::string& plugin_id);

 private:
  mutable std::mutex blocklist_mutex_;
  std::optional<core::market::Blocklist> blocklist_;
  mutable std::mutex pending_mutex_;
  std::map<std::string, PendingUpdate, std::less<>> pending_;
  std::mutex locks_mutex_;
  std::unordered_map<std::string, std::weak_ptr<std::mutex>> install_locks_;
};

// The rate limit of (plug-in id, key) on the app's monotonic clock.
Expected<Ok, CommandError> check_rate_limit(PluginHost& host, std::string_view plugin_id, std::string_view key,
                                            uint32_t max, uint32_t window_s);

// The plug-ins folder: "plugins" in the app data folder, created with its
// missing parents on every call. A failure is kind internal (logged with the
// context "plugins dir").
Expected<std::filesystem::path, CommandError> plugins_dir(const fw::AppHandle& app);

}  // namespace tobri::desktop
