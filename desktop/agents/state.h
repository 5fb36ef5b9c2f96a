// AgentsState, the one shared object behind all agent work: the handles the
// tools and the relay use, the device key pair and identity, the slots of
// the running local server and relay thread, the status the settings page
// shows ("agents://status") and the activity log ("agents://activity").
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/agents/key.h"
#include "desktop/agents/settings.h"
#include "framework/app.h"

namespace tobri::desktop {

class LocalServer;  // the running local MCP server (local.h)

enum class LocalState : uint8_t { Off, Listening, Error };
enum class CloudState : uint8_t { Off, SignedOut, Connecting, Connected, Standby, Offline, Error };
std::string_view local_state_name(LocalState state);
std::string_view cloud_state_name(CloudState state);

struct AgentStatus {
  LocalState local = LocalState::Off;
  std::optional<std::string> local_error;
  std::optional<std::string> local_url;
  CloudState cloud = CloudState::Off;
  std::optional<std::string> cloud_error;
  std::string cloud_url;
  friend bool operator==(const AgentStatus&, const AgentStatus&) = default;
};
// Exactly the keys "local", "localError", "localUrl", "cloud", "cloudError",
// "cloudUrl", in this order; an absent text is null.
fw::Json agent_status_json(const AgentStatus& status);

enum class AgentSource : uint8_t { Local, Cloud, Queued };
std::string_view agent_source_name(AgentSource source);

struct AgentActivity {
  int64_t at = 0;  // Unix ms when the call finished
  AgentSource source = AgentSource::Local;
  std::string agent;  // at most 40 characters
  std::string tool;
  std::string summary;
  bool ok = false;
};
// {"at", "source", "agent", "tool", "summary", "ok"} in this order.
fw::Json agent_activity_json(const AgentActivity& entry);

// What the relay announces about this PC: an identifier that stays the same
// on every connection and the PC's display name.
struct DeviceIdentity {
  std::string id;
  std::string name;
};
// The identifier is an app-specific hash of the machine id (never the raw
// id), else a random one made once and kept in `device-id` in the data
// folder; a `device-id` that is there but unusable (not a small regular file
// holding 32 characters) is logged and replaced. The name is the host name.
DeviceIdentity load_device_identity(const std::filesystem::path& data_dir,
                                    const std::filesystem::path& machine_id = "/etc/machine-id");

// The control of one run of the relay thread, shared by the relay slot and
// that thread.
struct RelayControl {
  std::mutex mutex;
  std::condition_variable condition;
  bool wake = false;  // under `mutex`
  std::atomic<bool> stop{false};
  std::atomic<bool> changed{false};
  std::atomic<bool> bye{false};
  bool ended = false;  // under `mutex`: the thread has ended
  // Sets `wake` under the lock and notifies every waiter.
  void wake_up();
  // The thread's last step: sets `ended` and notifies every waiter.
  void mark_ended();
  // Waits at most `limit` for the thread to end; whether it has.
  bool wait_ended(std::chrono::milliseconds limit);
};

class AgentsState {
 public:
  static constexpr std::size_t kMaxActivity = 50;

  AgentsState(fw::AppHandle app, std::shared_ptr<core::Core> core, AgentKey secret_key, AgentKey public_key,
              DeviceIdentity device, std::string_view api_base_url, std::filesystem::path data_dir);

  const fw::AppHandle app;
  const std::shared_ptr<core::Core> core;
  const AgentKey secret_key;
  const AgentKey public_key;
  const DeviceIdentity device;
  const std::filesystem::path data_dir;

  // The account token for the relay: the file `account-token` in the data
  // folder (mode 0600, never logged), read when asked for; none when it is
  // absent or empty (signed out). A file there that cannot be used (a
  // folder, FIFO, unreadable, over 4096 bytes) counts as none and is logged
  // once while it stays so.
  std::optional<std::string> account_token() const;

  // The status under its lock.
  AgentStatus status() const;
  // Applies `change` to the status; when it differs afterwards, sends
  // "agents://status" with the whole status (the lock released first).
  template <class F>
  void update_status(F change);

  // The activity log, newest first.
  std::deque<AgentActivity> activity() const;
  void record_activity(const AgentActivity& entry);

  // The server slot (start_agents and stop_agents).
  std::mutex server_mutex;
  std::shared_ptr<LocalServer> server;  // under server_mutex
  uint16_t server_port = 0;             // under server_mutex

  // The relay slot.
  std::mutex relay_mutex;
  std::shared_ptr<RelayControl> relay;  // under relay_mutex

 private:
  void emit_status(const AgentStatus& status) const;

  mutable std::mutex status_mutex_;
  AgentStatus status_;
  mutable std::mutex log_mutex_;
  std::deque<AgentActivity> log_;
  mutable std::mutex token_mutex_;
  mutable std::string token_problem_;  // under token_mutex_: the last one logged
};

// Sends "agents://status" with the status to every page; a failure is ignored.
void emit_agent_status(const fw::AppHandle& app, const AgentStatus& status);

// The cloud half of the status, by the update rule: the relay thread and the
// relay's dispatcher call it.
void set_cloud_status(AgentsState& agents, CloudState cloud, std::optional<std::string> error);

template <class F>
void AgentsState::update_status(F change) {
  std::unique_lock lock(status_mutex_);
  const AgentStatus before = status_;
  change(status_);
  if (status_ == before) return;
  const AgentStatus after = status_;
  lock.unlock();
  emit_status(after);
}

}  // namespace tobri::desktop
