// The agents' shared state: status, activity log, device identity.
#include "desktop/agents/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include <fmt/format.h>
#include <openssl/rand.h>

#include "core/base/digest.h"
#include "core/base/text.h"
#include "framework/chosen_file.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kMaxFileBytes = 4096;
constexpr std::string_view kAgentsLog = "tobri_desktop_lib::agents";

// A small file read whole: a regular file of at most kMaxFileBytes (a folder,
// FIFO or device there is refused, never waited on).
Expected<std::string, fw::ChosenFileError> read_small_file(const fs::path& path) {
  return fw::read_chosen_file(path, kMaxFileBytes);
}

// Why a small file that is there cannot be used; empty when it is missing.
std::string problem_of(const fw::ChosenFileError& error) {
  if (error.kind == fw::ChosenFileError::Kind::Missing) return {};
  if (error.kind == fw::ChosenFileError::Kind::TooLarge) return fmt::format("longer than {} bytes", kMaxFileBytes);
  return error.message;
}

std::string trim_text(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  // Both ends are included, hence the + 1: for " ab\n" first is 1 and last is 2, which gives "ab".
  return text.substr(first, last - first + 1);
}

// Two digits a byte, zero-padded: 0x0a gives "0a", and 16 bytes give the 32 characters that
// load_device_identity expects of a stored id.
std::string hex(const unsigned char* bytes, std::size_t n) {
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) out += fmt::format("{:02x}", bytes[i]);
  return out;
}

// Writes `text` to `path` with mode 0600 through a temporary file.
bool write_private(const fs::path& path, std::string_view text) {
  // In the same folder as path, so the rename stays on one file system and replaces the old file
  // in one step; a reader finds the old text or the new, not a half-written one.
  const fs::path tmp = path.string() + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // A short write counts as a failure: the old file then stays as it was and the temporary one is
  // removed.
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  std::error_code ec;
  if (ok) fs::rename(tmp, path, ec);
  if (!ok || ec) {
    std::error_code ignored;  // the rename's failure is what counts
    fs::remove(tmp, ignored);
  }
  return ok && !ec;
}

}  // namespace

std::string_view local_state_name(LocalState state) {
  switch (state) {
    case LocalState::Off: return "off";
    case LocalState::Listening: return "listening";
    case LocalState::Error: return "error";
  }
  return "off";
}

std::string_view cloud_state_name(CloudState state) {
  // Indexed by the enumerator's value, so the order must match CloudState: Standby is 4 and gives
  // "standby". A new state needs its name at the same place, or the index picks a wrong name or
  // runs past the end.
  static constexpr std::array<std::string_view, 7> kNames = {"off",       "signedOut", "connecting", "connected",
                                                            "standby",   "offline",   "error"};
  return kNames[static_cast<std::size_t>(state)];
}

std::string_view agent_source_name(AgentSource source) {
  switch (source) {
    case AgentSource::Local: return "local";
    case AgentSource::Cloud: return "cloud";
    case AgentSource::Queued: return "queued";
  }
  return "local";
}

fw::Json agent_status_json(const AgentStatus& s) {
  auto text = [](const std::optional<std::string>& t) { return t ? fw::Json(*t) : fw::Json(nullptr); };
  fw::Json out = fw::Json::object();
  out["local"] = local_state_name(s.local);
  out["localError"] = text(s.local_error);
  out["localUrl"] = text(s.local_url);
  out["cloud"] = cloud_state_name(s.cloud);
  out["cloudError"] = text(s.cloud_error);
  out["cloudUrl"] = s.cloud_url;
  return out;
}

fw::Json agent_activity_json(const AgentActivity& e) {
  fw::Json out = fw::Json::object();
  out["at"] = e.at;
  out["source"] = agent_source_name(e.source);
  out["agent"] = e.agent;
  out["tool"] = e.tool;
  out["summary"] = e.summary;
  out["ok"] = e.ok;
  return out;
}

DeviceIdentity load_device_identity(const fs::path& data_dir, const fs::path& machine_id) {
  DeviceIdentity identity;
  std::array<char, 256> host{};
  // The array starts as zeros and gethostname is given one byte less, so the text is terminated
  // even when a long name is cut short.
  if (::gethostname(host.data(), host.size() - 1) == 0) identity.name = host.data();
  if (identity.name.empty()) identity.name = "Linux PC";

  if (auto machine = read_small_file(machine_id)) {
    const std::string id = trim_text(*machine);
    if (!id.empty()) {
      // The fixed prefix makes the result differ from a plain hash of the machine id. Changing it
      // would give every PC identified this way a new id.
      const std::string salted = "tobri-galdrum device id\n" + id;
      if (auto digest = core::sha256_hex(salted)) {
        identity.id = digest->substr(0, 32);  // the first 16 bytes
        return identity;
      }
    }
  }
  const fs::path kept = data_dir / "device-id";
  auto stored = read_small_file(kept);
  std::string problem;
  if (stored) {
    std::string id = trim_text(*stored);
    if (id.size() == 32) {
      identity.id = std::move(id);
      return identity;
    }
    problem = "not a device id";
  } else {
    problem = problem_of(stored.error());
  }
  // What is there and unusable is said, then replaced by a new id.
  if (!problem.empty()) log::warn(kAgentsLog, "replacing the device id in {}: {}", kept.string(), problem);
  std::array<unsigned char, 16> random{};
  // RAND_bytes returns 1 only on success; otherwise the bytes cannot serve as an id, so the caller
  // gets an exception instead of an identity.
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) throw std::runtime_error("no random bytes");
  identity.id = hex(random.data(), random.size());
  if (!write_private(kept, identity.id)) {
    // Kept for this run only: the relay sees a new device at the next start.
    log::warn(kAgentsLog, "could not keep the device id in {}", kept.string());
  }
  return identity;
}

void RelayControl::mark_ended() {
  {
    // Set under the lock so that a waiter cannot miss it between testing the flag and going to
    // sleep.
    std::lock_guard lock(mutex);
    ended = true;
  }
  condition.notify_all();
}

bool RelayControl::wait_ended(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex);
  // Returns at once if the thread has already ended. A spurious wake-up only tests the flag again,
  // and at the limit the flag's value at that moment is the answer.
  return condition.wait_for(lock, limit, [this] { return ended; });
}

void RelayControl::wake_up() {
  {
    std::lock_guard lock(mutex);
    // The flag stays set until the thread clears it, so a wake-up sent while it is busy is kept.
    // Several may merge into one, so the reasons travel in flags of their own.
    wake = true;
  }
  condition.notify_all();
}

AgentsState::AgentsState(fw::AppHandle app_handle, std::shared_ptr<core::Core> core_state, AgentKey secret,
                         AgentKey public_half, DeviceIdentity identity, std::string_view api_base_url,
                         fs::path data_folder)
    : app(std::move(app_handle)),
      core(std::move(core_state)),
      secret_key(secret),
      public_key(public_half),
      device(std::move(identity)),
      data_dir(std::move(data_folder)) {
  std::string base(api_base_url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  status_.cloud_url = base + "/mcp";
}

std::optional<std::string> AgentsState::account_token() const {
  const fs::path path = data_dir / "account-token";
  auto text = read_small_file(path);
  std::string problem = text ? std::string() : problem_of(text.error());
  {
    // The relay asks before every attempt: a file that stays unusable is
    // said once, not on every attempt.
    std::lock_guard lock(token_mutex_);
    // Compares with the last attempt's problem. Unusable, unusable, fine, unusable is logged at
    // the first and fourth, because the good read stores an empty problem.
    if (problem != token_problem_ && !problem.empty()) {
      log::warn(kAgentsLog, "ignoring the account token in {}: {}", path.string(), problem);
    }
    token_problem_ = std::move(problem);
  }
  if (!text) return std::nullopt;
  std::string token = trim_text(std::move(*text));
  if (token.empty()) return std::nullopt;
  return token;
}

AgentStatus AgentsState::status() const {
  std::lock_guard lock(status_mutex_);
  return status_;
}

std::deque<AgentActivity> AgentsState::activity() const {
  // Returns a copy, so the caller can walk it while other calls add entries.
  std::lock_guard lock(log_mutex_);
  return log_;
}

void AgentsState::record_activity(const AgentActivity& entry) {
  std::lock_guard lock(log_mutex_);
  // With 50 entries kept, the 51st pushes out the oldest, at the back.
  log_.push_front(entry);
  while (log_.size() > kMaxActivity) log_.pop_back();
}

void AgentsState::emit_status(const AgentStatus& status) const { emit_agent_status(app, status); }

void emit_agent_status(const fw::AppHandle& app, const AgentStatus& status) {
  (void)app.emit("agents://status", agent_status_json(status));
}

void set_cloud_status(AgentsState& agents, CloudState cloud, std::optional<std::string> error) {
  // The change runs under the status lock, so it must not call status(), which takes the same
  // non-recursive mutex. Passing no error clears an earlier one, and a repeat of the same state
  // and error sends nothing.
  agents.update_status([&](AgentStatus& s) {
    s.cloud = cloud;
    s.cloud_error = std::move(error);
  });
}

}  // namespace tobri::desktop
