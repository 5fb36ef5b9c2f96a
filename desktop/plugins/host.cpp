/*
 * Keeps the plug-in runtime's shared state in memory: frame slots with their recorded folders, the
 * blocklist, waiting updates and install locks. A folder is opened and identified before the slot
 * table is locked, then stored under the plug-in's id, and readers get copies that share its open
 * descriptor. The slot array and the two maps keyed by plug-in id describe the same holders, so
 * they change together under one mutex. The functions at the end reach the app's clock and data
 * folder through the host or its app handle.
 */
#include "desktop/plugins/host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "desktop/plugins/plugins.h"

namespace tobri::desktop {

// --- frame slots ----------------------------------------------------------------

// A path descriptor of the recorded folder, closed with the last copy of its
// record. It is closed on exec, so no process the app starts (a web process
// among them) keeps a folder of the app's.
struct HeldFolder {
  // Takes ownership of an open descriptor; copying is deleted because a second owner would close
  // the same number twice.
  explicit HeldFolder(int descriptor) : fd(descriptor) {}
  ~HeldFolder() { ::close(fd); }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  const int fd;
};

FrameFolder FrameFolder::record(const std::string& path) {
  FrameFolder folder;
  folder.path = path;
  std::error_code ec;
  // canonical fails when nothing exists at the path, and the record then carries only the path,
  // with no identity and no descriptor.
  const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  if (ec) return folder;
  // The resolved path's last part is no link: opened as a request opens it.
  const int fd = ::open(resolved.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return folder;
  // From here the holder owns the descriptor, so the early return below closes it too.
  auto held = std::make_shared<const HeldFolder>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return folder;
  // Filled in only after every step has succeeded, so a record with a resolved path also has its
  // device, inode and open descriptor.
  folder.resolved = resolved.string();
  folder.device = static_cast<std::uint64_t>(st.st_dev);
  folder.inode = static_cast<std::uint64_t>(st.st_ino);
  folder.held = std::move(held);
  return folder;
}

std::optional<unsigned> FrameSlotTable::assign(const std::string& plugin_id, const std::string& path) {
  FrameFolder folder = FrameFolder::record(path);
  std::lock_guard lock(mutex_);
  unsigned slot = 0;
  if (auto held = slot_by_plugin_.find(plugin_id); held != slot_by_plugin_.end()) {
    slot = held->second;
    auto kept = folder_by_plugin_.find(plugin_id);
    // Paths are compared as text. On a match the fresh record is dropped and the old identity
    // stays, so a folder replaced at the same path is noticed only through update_folder. The
    // unused descriptor closes after the mutex is released, since the lock was declared later.
    if (kept != folder_by_plugin_.end() && kept->second.path == folder.path) return slot;
  } else {
    while (slot < kSlots && slots_[slot]) ++slot;
    // Tested before anything is written, so a full table stays unchanged. With slots 0 and 2
    // taken, the search stops at 1.
    if (slot == kSlots) return std::nullopt;
    slots_[slot] = plugin_id;
    slot_by_plugin_.emplace(plugin_id, slot);
  }
  // Reached by a new holder and by one whose path changed; the latter keeps its slot number and
  // only its folder is replaced.
  folder_by_plugin_.insert_or_assign(plugin_id, std::move(folder));
  return slot;
}

void FrameSlotTable::release(std::string_view plugin_id) {
  std::lock_guard lock(mutex_);
  if (auto held = slot_by_plugin_.find(plugin_id); held != slot_by_plugin_.end()) {
    slots_[held->second].reset();
    slot_by_plugin_.erase(held);
  }
  if (auto f = folder_by_plugin_.find(plugin_id); f != folder_by_plugin_.end()) folder_by_plugin_.erase(f);
}

void FrameSlotTable::update_folder(std::string_view plugin_id, const std::string& path) {
  FrameFolder folder = FrameFolder::record(path);
  std::lock_guard lock(mutex_);
  if (auto f = folder_by_plugin_.find(plugin_id); f != folder_by_plugin_.end()) f->second = std::move(folder);
}

std::optional<FrameSlotTable::Entry> FrameSlotTable::entry(unsigned n) const {
  std::lock_guard lock(mutex_);
  // The range test must come first, as the array is indexed unchecked.
  if (n >= kSlots || !slots_[n]) return std::nullopt;
  auto f = folder_by_plugin_.find(*slots_[n]);
  if (f == folder_by_plugin_.end()) return std::nullopt;
  // The copy shares the descriptor, so the folder stays open for the caller even if the slot is
  // released meanwhile.
  return Entry{*slots_[n], f->second};
}

std::optional<std::string> FrameSlotTable::plugin_in_slot(unsigned n) const {
  std::lock_guard lock(mutex_);
  if (n >= kSlots) return std::nullopt;
  // A free slot gives the same empty answer as a number out of range.
  return slots_[n];
}

std::optional<unsigned> FrameSlotTable::slot_of(std::string_view plugin_id) const {
  std::lock_guard lock(mutex_);
  auto held = slot_by_plugin_.find(plugin_id);
  if (held == slot_by_plugin_.end()) return std::nullopt;
  return held->second;
}

std::vector<std::string> FrameSlotTable::holders() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  // Follows the map's order, by plug-in id and not by slot number.
  for (const auto& [id, slot] : slot_by_plugin_) out.push_back(id);
  return out;
}

std::string frame_origin(unsigned slot) { return "http://qx-" + std::to_string(slot) + ".localhost"; }

std::string PluginHost::frame_origin_of(unsigned slot) const {
  std::vector<std::string> origins = app.scheme_origins({frame_scheme_name(static_cast<int>(slot))});
  // Without an answer from the app, falls back to the form without a port.
  return origins.empty() ? frame_origin(slot) : std::move(origins.front());
}

// --- the host -------------------------------------------------------------------

net::ClientOptions PluginHost::host_client_options() {
  net::ClientOptions o;
  o.user_agent = kUserAgent;
  o.timeout = std::chrono::seconds(30);
  o.max_redirects = 10;  // the marketplace client's agent follows at most 10
  return o;
}

PluginHost::PluginHost(fw::AppHandle app_handle, std::shared_ptr<core::Core> core_state, net::HttpClient client,
                       std::string market_base, std::string version)
    : app(std::move(app_handle)),
      core(std::move(core_state)),
      http(std::move(client)),
      market_base_url(std::move(market_base)),
      app_version(std::move(version)) {}

void PluginHost::set_blocklist(core::market::Blocklist list) {
  std::lock_guard lock(blocklist_mutex_);
  blocklist_ = std::move(list);
}

std::optional<std::string> PluginHost::block_reason(std::string_view id, std::string_view version) const {
  std::lock_guard lock(blocklist_mutex_);
  // Before a list is accepted, nothing counts as blocked.
  if (!blocklist_) return std::nullopt;
  return core::market::find_block_entry(blocklist_->entries, id, version);
}

void PluginHost::put_pending_update(PendingUpdate update) {
  std::lock_guard lock(pending_mutex_);
  // The key is copied first because the update itself is moved into the map in the same call.
  std::string id = update.id;
  pending_.insert_or_assign(std::move(id), std::move(update));
}

void PluginHost::drop_pending_update(std::string_view id) {
  std::lock_guard lock(pending_mutex_);
  if (auto it = pending_.find(id); it != pending_.end()) pending_.erase(it);
}

std::optional<PendingUpdate> PluginHost::pending_update(std::string_view id) const {
  std::lock_guard lock(pending_mutex_);
  auto it = pending_.find(id);
  if (it == pending_.end()) return std::nullopt;
  return it->second;
}

std::vector<PendingUpdate> PluginHost::pending_updates() const {
  std::lock_guard lock(pending_mutex_);
  std::vector<PendingUpdate> out;
  out.reserve(pending_.size());
  for (const auto& [id, update] : pending_) out.push_back(update);
  return out;
}

// The map keeps only weak pointers, so the caller must hold the returned pointer for longer than
// its lock on the mutex. Callers that overlap on one id share one mutex; once the last pointer is
// gone, the next call makes a new one.
std::shared_ptr<std::mutex> PluginHost::install_lock(const std::string& plugin_id) {
  std::lock_guard lock(locks_mutex_);
  // Locks nobody holds any more go, so ids that pages make up leave nothing behind.
  for (auto it = install_locks_.begin(); it != install_locks_.end();) {
    it = it->second.expired() ? install_locks_.erase(it) : std::next(it);
  }
  // Taken after the sweep, which could otherwise erase the entry this reference names. A new id
  // starts with an empty weak pointer, so lock() gives null and a mutex is made.
  std::weak_ptr<std::mutex>& slot = install_locks_[plugin_id];
  std::shared_ptr<std::mutex> mutex = slot.lock();
  if (!mutex) {
    mutex = std::make_shared<std::mutex>();
    slot = mutex;
  }
  return mutex;
}

Expected<Ok, CommandError> check_rate_limit(PluginHost& host, std::string_view plugin_id, std::string_view key,
                                            uint32_t max, uint32_t window_s) {
  const fw::Instant now = host.app.time()->monotonic();
  return host.rate_logs.check(plugin_id, key, max, window_s, now);
}

Expected<std::filesystem::path, CommandError> plugins_dir(const fw::AppHandle& app) {
  const std::filesystem::path data = app.paths().app_data;
  // An empty base would turn the result into a relative path under the working directory.
  if (data.empty()) return unexpected(internal_error("plugins dir", "the data folder is unknown"));
  std::filesystem::path dir = data / "plugins";
  std::error_code error;
  // Returns false for a folder that already exists, so only the error code tells a failure.
  std::filesystem::create_directories(dir, error);
  if (error) return unexpected(internal_io_error("plugins dir", error));
  return dir;
}

}  // namespace tobri::desktop
