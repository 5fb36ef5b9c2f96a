/*
 * Brings the local MCP server and the relay thread in line with the settings, and shuts both down.
 * The two are handled one after the other, each in its own slot of AgentsState under its own
 * mutex. The server's slot is filled only once the server has started, and its status is set here;
 * the relay's status is left to the runner. The relay thread is detached and steered through its
 * RelayControl: flags are stored first, then wake_up is called.
 */
#include "desktop/agents/service.h"

#include <pthread.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "desktop/agents/agents.h"
#include "desktop/agents/local.h"
#include "framework/guarded.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

constexpr std::string_view kAgentsLog = "tobri_desktop_lib::agents";
constexpr std::string_view kLocalLog = "tobri_desktop_lib::agents::local";

// Until the cloud relay is built in: waits for the stop and reports off.
void run_relay_placeholder(std::shared_ptr<AgentsState> agents, std::shared_ptr<RelayControl> control) {
  for (;;) {
    std::unique_lock lock(control->mutex);
    control->condition.wait(lock, [&] { return control->wake; });
    // Cleared so that the next wait blocks again; a wake without stop, such as one for changed
    // settings, only goes round the loop.
    control->wake = false;
    if (control->stop.load()) break;
  }
  set_cloud_status(*agents, CloudState::Off, std::nullopt);
}

std::atomic<RelayRunner> relay_runner{run_relay_placeholder};

void unblock_slot(AgentsState& agents) {
  // The caller holds server_mutex. Dropping the reference alone would not destroy a server that
  // others still share, hence unblock first.
  if (agents.server) agents.server->unblock();
  agents.server.reset();
  agents.server_port = 0;
}

bool relay_settings_changed(const AgentSettings& settings, const std::optional<AgentSettings>& previous) {
  if (!previous) return true;
  return previous->access != settings.access || previous->cloud_since != settings.cloud_since;
}

}  // namespace

void set_relay_runner(RelayRunner runner) { relay_runner.store(runner); }

void start_agents(const std::shared_ptr<AgentsState>& agents, const AgentSettings& settings,
                  const std::optional<AgentSettings>& previous) {
  {
    std::lock_guard lock(agents->server_mutex);
    if (!settings.local) {
      unblock_slot(*agents);
      agents->update_status([](AgentStatus& s) {
        s.local = LocalState::Off;
        s.local_error.reset();
        s.local_url.reset();
      });
    } else if (!(agents->server && agents->server_port == settings.port)) {
      // Reached when no server runs or the port differs; with the same port the running one is
      // left alone. If the new one fails, the slot stays empty, so the next call tries again.
      unblock_slot(*agents);
      const uint16_t port = settings.port;
      std::string error;
      auto server = LocalServer::open(port);
      if (!server) {
        error = fmt::format("Couldn't use port {}: {}", port, server.error());
      } else {
        auto started = (*server)->start(agents, std::make_shared<McpSessions>(), port);
        if (!started) error = fmt::format("Couldn't start the server: {}", started.error());
      }
      if (error.empty()) {
        log::info(kLocalLog, "local MCP server on 127.0.0.1:{}", port);
        agents->server = *server;
        agents->server_port = port;
        agents->update_status([port](AgentStatus& s) {
          s.local = LocalState::Listening;
          s.local_error.reset();
          s.local_url = fmt::format("http://127.0.0.1:{}/mcp", port);
        });
      } else {
        log::warn(kAgentsLog, "local MCP server: {}", error);
        agents->update_status([&error](AgentStatus& s) {
          s.local = LocalState::Error;
          s.local_error = error;
          s.local_url.reset();
        });
      }
    }
  }
  std::lock_guard lock(agents->relay_mutex);
  if (agents->relay && !settings.cloud) {
    // Stored before stop, so a thread that sees stop also sees this value. The thread owns a share
    // of the control, which therefore outlives the emptied slot.
    agents->relay->bye.store(true);
    agents->relay->stop.store(true);
    agents->relay->wake_up();
    agents->relay.reset();
  } else if (agents->relay) {
    if (relay_settings_changed(settings, previous)) {
      agents->relay->changed.store(true);
      agents->relay->wake_up();
    }
  } else if (settings.cloud) {
    auto control = std::make_shared<RelayControl>();
    try {
      std::thread([agents, control, runner = relay_runner.load()] {
        // Linux allows 15 characters in a thread name; a longer one makes the call fail and the
        // name is not set.
        pthread_setname_np(pthread_self(), "tobri-agents-re");
        fw::run_guarded(kAgentsLog, "the relay thread", [&] { runner(agents, control); });
        control->mark_ended();
      }).detach();
    } catch (const std::system_error&) {
      // Nothing is reported; the slot holds the control all the same.
    }
    agents->relay = std::move(control);
  }
}

void stop_agents(AgentsState& agents, std::chrono::milliseconds wait_for_relay) {
  {
    std::lock_guard lock(agents.server_mutex);
    unblock_slot(agents);
  }
  // The control is taken out under the lock and waited for without it, so other users of the slot
  // are not held up meanwhile.
  std::shared_ptr<RelayControl> relay;
  {
    std::lock_guard lock(agents.relay_mutex);
    relay = std::move(agents.relay);
    agents.relay.reset();
  }
  if (!relay) return;
  // Unlike the settings' off switch in start_agents, which stores true.
  relay->bye.store(false);
  relay->stop.store(true);
  relay->wake_up();
  if (wait_for_relay.count() > 0 && !relay->wait_ended(wait_for_relay)) {
    log::warn(kAgentsLog, "the agent relay did not close in time");
  }
}

void stop_agents_of(const fw::AppHandle& app) {
  // The process ends next: the relay's Close goes out first.
  if (auto agents = app.try_state<AgentsState>()) stop_agents(*agents, kRelayCloseWait);
}

}  // namespace tobri::desktop
