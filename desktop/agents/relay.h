// The cloud relay: one outgoing WebSocket connection to the service, over
// which the PC announces itself and its agent tools, receives relayed and
// sealed queued calls and writes their replies back. Thread
// `tobri-agents-relay` runs the retry loop with its back-off; each relayed
// call runs on a `tobri-agents-call` thread and each queued batch on a
// `tobri-agents-queue` thread, which only hand their replies to the
// connection.
//
// The relay reaches the rest of the agents through RelayHost: the account
// token, what the hello announces, the tool runner and the cloud status.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/base/expected.h"
#include "desktop/agents/relay_messages.h"
#include "desktop/agents/relay_seal.h"
#include "desktop/agents/state.h"
#include "desktop/ipc/error.h"
#include "framework/time.h"

namespace tobri::desktop {

// The cloud half of the agents' status as the relay drives it.
enum class RelayCloud : std::uint8_t { Off, SignedOut, Connecting, Connected, Standby, Offline, Error };

// The source a tool call is run under.
enum class RelaySource : std::uint8_t { Cloud, Queued };

// The wait rule: unless `wake` is set, waits until it is or `limit` has
// passed on `time` (on the test clock: until a test's advance reaches the
// due instant); then clears `wake`. True when the time ran out.
bool relay_wait(RelayControl& control, std::chrono::seconds limit, fw::TimeSource& time);

struct RelayAnnouncement {
  std::int64_t since = 0;                          // cloudSince, 0 when none
  nlohmann::json tools = nlohmann::json::array();  // relay-form descriptors of the allowed tools
};

// What the relay uses of the agents. Built once; shared by every relay, call
// and queue thread. Every function may be called from any of them.
struct RelayHost {
  std::string app_version;
  std::string device_id;
  std::string device_name;
  SealKey secret_key{};
  SealKey public_key{};
  // The service's public name in the status texts.
  std::string service_name = "Tobri Galdrum";
  // Waits, the keep-alive and the quiet limit run on it.
  std::shared_ptr<fw::TimeSource> time;

  // The service API's base URL, read before every attempt.
  std::function<std::string()> base_url;
  // The account token, asked for before every attempt; none: signed out.
  std::function<std::optional<std::string>()> account_token;
  // The hello's settings-dependent part, read at every sending.
  std::function<RelayAnnouncement()> announcement;
  // Runs one agent tool (the runner checks the switches and access).
  std::function<Expected<nlohmann::json, CommandError>(RelaySource source, const std::string& agent,
                                                       const std::string& tool, const nlohmann::json& args)>
      run_tool;
  // Whether the tool table's row of that exact name may be queued; none when
  // no row has the name.
  std::function<std::optional<bool>(std::string_view tool)> tool_queueable;
  // Sets the cloud status and its error text (none: absent).
  std::function<void(RelayCloud cloud, std::optional<std::string> error)> set_cloud_status;
  // Runs `write` only while `control` is the relay slot's, or the slot is
  // empty, with the slot's lock held: a stopped thread that is still
  // finishing cannot overwrite the status of a newer one. None: the host's
  // own slot below is the relay slot.
  std::function<void(const RelayControl& control, const std::function<void()>& write)> if_current;

  // The relay slot when the host keeps it itself (start_relay, stop_relay).
  std::mutex slot_mutex;
  std::shared_ptr<RelayControl> slot;  // under slot_mutex

  // How many waits ended because their time ran out.
  std::atomic<std::uint64_t> waits_timed_out{0};
};

// How one connection ended.
struct RelayRefused {
  std::string message;
};
struct RelayFailed {
  std::string message;
};
struct RelayStopped {};
using RelayOutcome = std::variant<RelayRefused, RelayFailed, RelayStopped>;

// Limits of the connection.
inline constexpr std::chrono::seconds kRelayHandshakeLimit{15};  // resolve, connect, TLS, upgrade
inline constexpr std::chrono::seconds kRelayWriteLimit{15};      // one message sent and flushed
inline constexpr std::size_t kRelayMessageMax = 4 * 1024 * 1024;
inline constexpr int kRelayRedirectsMax = 3;
// Relayed calls and queued batches running at once; one beyond is refused
// like a bad message.
inline constexpr int kRelayCallThreadsMax = 64;

// The relay URL for a base URL: trailing "/" removed, "https://" becomes
// "wss://" and "http://" "ws://" (exact, case-sensitive), "/agents/connect"
// appended.
std::string relay_url(std::string_view base);

// The waits after a connection ended: 300 s after a refusal, else the
// back-off, which then becomes min(wait, 150) × 2.
std::chrono::seconds relay_next_backoff(std::chrono::seconds wait);

// Writes the cloud status, unless a newer relay thread has started since
// `control`'s.
void report_cloud_status(RelayHost& host, const RelayControl& control, RelayCloud cloud,
                         std::optional<std::string> error = std::nullopt);

// The hello for the current settings.
nlohmann::json relay_hello(RelayHost& host);

// Acts on one message: welcome and primary set the status, a call starts a
// call thread, a batch a queue thread.
void dispatch_incoming(const std::shared_ptr<RelayHost>& host, const RelayControl& control, Incoming message,
                       const std::shared_ptr<RelayResults>& results);

// The bodies of the call and queue threads.
void run_relayed_call(const std::shared_ptr<RelayHost>& host, incoming::Call call,
                      const std::shared_ptr<RelayResults>& results);
void run_queued_calls(std::vector<QueuedItem> items, const std::shared_ptr<RelayResults>& results,
                      const std::shared_ptr<RelayHost>& host);

// One attempt and, when it opens, the connection's whole life.
RelayOutcome run_relay_connection(const std::shared_ptr<RelayHost>& host, RelayControl& control,
                                  const std::string& token);

// The body of `tobri-agents-relay`.
void run_relay(std::shared_ptr<RelayHost> host, std::shared_ptr<RelayControl> control);

// With the host's own slot: starts a relay thread into the empty slot (or
// answers the running one's control).
std::shared_ptr<RelayControl> start_relay(const std::shared_ptr<RelayHost>& host);
// Empties the host's slot and asks its thread to end: with `bye`, the
// service is told the PC leaves.
void stop_relay(RelayHost& host, bool bye);
// The announced settings changed: the open connection sends its hello again.
void announce_relay_change(RelayControl& control);

}  // namespace tobri::desktop
