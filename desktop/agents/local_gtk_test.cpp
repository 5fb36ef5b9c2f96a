// The local MCP server on the GTK backend, on a private X display: switched
// on, then the settings window opens (WebKit starts a web process for it),
// then switched off. The port no longer takes connections, though the web
// process still runs, and switching the server on again listens on the same
// port.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "core/base/testing/manual_clock.h"
#include "core/core_state.h"
#include "desktop/agents/agents.h"
#include "desktop/agents/service.h"
#include "desktop/agents/state.h"
#include "desktop/shell/shell.h"
#include "desktop/testing/display.h"
#include "framework/gtk/gtk.h"
#include "framework/testing/test_env.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Binding port 0 lets the system choose a port. The acceptor closes on return, which frees the
// port for the server under test.
uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

// Whether a connection to 127.0.0.1:port is refused (nothing listens).
bool refused(uint16_t port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::make_address_v4("127.0.0.1"), port}, ec);
  // Only a refusal proves that nobody listens; any other error, such as a timeout, gives false.
  return ec == boost::asio::error::connection_refused;
}

// The ids of this process's descendants whose name begins with `prefix`.
std::set<pid_t> descendants_named(const std::string& prefix) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string file = entry.path().filename().string();
    // Only the all-digit entries of /proc are processes; names such as "self" are skipped.
    if (file.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end between the listing and this read. Its file then yields no lines, and it
    // gets no entry in `name`.
    std::ifstream status(entry.path() / "status");
    const pid_t pid = std::stoi(file);
    for (std::string line; std::getline(status, line);) {
      // "Name:\t" and "PPid:\t" are both 6 characters long, so the value starts at index 6.
      if (line.starts_with("Name:\t")) name[pid] = line.substr(6);
      if (line.starts_with("PPid:\t")) parent[pid] = std::stoi(line.substr(6));
    }
  }
  std::set<pid_t> found;
  for (const auto& [pid, comm] : name) {
    if (!comm.starts_with(prefix)) continue;
    // Climbs from parent to parent, since other processes may stand between this one and the one
    // looked for. A parent that was not recorded reads as 0, which ends the climb, as does process
    // 1.
    for (pid_t up = parent[pid]; up > 1; up = parent[up]) {
      if (up == ::getpid()) {
        found.insert(pid);
        break;
      }
    }
  }
  return found;
}

core::agents::AgentSettings local_server(bool on, uint16_t port) {
  core::agents::AgentSettings settings;
  settings.local = on;
  settings.port = port;
  return settings;
}

TEST(LocalServerGtk, ASettingsWindowsWebProcessDoesNotKeepTheServerListening) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-display.sh --wm";
  fw::testing::TestEnv env;
  ASSERT_TRUE(fw::gtk::open_display());
  fw::Builder builder(fw::gtk::make_gtk_backend());
  auto built = std::move(builder).build(fw::testing::TestEnv::config());
  ASSERT_TRUE(built) << built.error().message;
  auto app = std::move(built).value();
  const fs::path data = env.dir() / "data";
  fs::create_directories(data);
  auto opened = core::open_core(data, std::make_shared<core::testing::ManualClock>(1'700'000'000'000));
  ASSERT_TRUE(opened) << opened.error().debug();
  fw::AppHandle handle = app->handle();
  handle.manage(opened->core);
  (void)register_agents(handle, opened->core, data);
  const auto agents = handle.try_state<AgentsState>();
  ASSERT_TRUE(agents);

  const uint16_t port = free_port();
  // Linux keeps 15 characters of a process name, so "WebKitWebProcess" appears without its last
  // letter. Those already running are noted here, so that only a new one counts later.
  const std::set<pid_t> earlier = descendants_named("WebKitWebProces");
  std::optional<AgentStatus> on, off, again;
  bool closed = false;
  bool web_process = false;
  // Declared after the results it writes, so it is destroyed, and thereby joined, before they are.
  std::jthread hand;
  app->run([&](const fw::AppHandle& h, const fw::RunEvent& event) {
    if (event.kind != fw::RunEvent::Kind::Ready) return;
    // There are no previous settings at the first start, hence the `nullopt`.
    start_agents(agents, local_server(true, port), std::nullopt);
    on = agents->status();
    open_settings_window(h, "");
    // The waiting is done on a second thread, because this callback runs inside the app's event
    // loop, and blocking it would hold up the window that has to open.
    hand = std::jthread([&, h] {
      // The settings window's own web process, started after the server.
      web_process = testing::poll_until(
          [&] {
            for (const pid_t pid : descendants_named("WebKitWebProces")) {
              if (!earlier.count(pid)) return true;
            }
            return false;
          },
          60s);
      // The new settings come first and the ones they replace second, as in `agents_set_settings`.
      start_agents(agents, local_server(false, port), local_server(true, port));
      off = agents->status();
      // Polled, so the port may close a little after `start_agents` returns. The web process has
      // been seen running by then, which is the case the test is about.
      closed = testing::poll_until([&] { return refused(port); }, 20s);
      // The same port is used again, so this start also shows that the earlier listener let go of
      // it.
      start_agents(agents, local_server(true, port), local_server(false, port));
      again = agents->status();
      stop_agents(*agents);
      // Ends `app->run`, which otherwise would not return to the checks below.
      h.exit(0);
    });
  });
  // The thread writes `off`, `closed`, `again` and `web_process`, so it must have finished before
  // they are read.
  hand.join();
  // The checks wait until the app has ended, so a failed one cannot skip the stop and the exit. An
  // empty `on` means the ready event never got as far as the first status.
  ASSERT_TRUE(on);
  EXPECT_EQ(on->local, LocalState::Listening) << on->local_error.value_or("");
  EXPECT_TRUE(web_process) << "no web process started for the settings window";
  ASSERT_TRUE(off);
  EXPECT_EQ(off->local, LocalState::Off);
  EXPECT_TRUE(closed) << "127.0.0.1:" << port << " still takes connections after the server was switched off";
  ASSERT_TRUE(again);
  EXPECT_EQ(again->local, LocalState::Listening) << again->local_error.value_or("");
}

}  // namespace
}  // namespace tobri::desktop
