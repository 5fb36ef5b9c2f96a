// The set-up hook, in its fixed order. Steps whose subsystem is not built yet
// keep their place as a call named after what it does.
#include "desktop/setup.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/base/clock.h"
#include "core/core_state.h"
#include "desktop/agents/key.h"
#include "desktop/alarms/driver.h"
#include "desktop/appearance/appearance_state.h"
#include "desktop/native.h"
#include "desktop/plugins/links.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/session_end.h"
#include "desktop/shell/visibility.h"
#include "desktop/shutdown.h"
#include "desktop/timer/driver.h"
#include "framework/log.h"
#include "framework/url.h"

namespace tobri::desktop {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "tobri_desktop_lib";
constexpr const char* kDeepLinkEvent = "deep-link://new-url";

fs::path g_sounds_dir;
std::once_flag g_sounds_once;

// Step 1 and every later resolution: the data folder, created when missing.
fw::Result<fs::path> data_folder(const fw::AppHandle& app) {
  const fs::path dir = app.paths().app_data;
  if (dir.empty()) return fw::fail(fw::ErrorCode::Io, "the data folder is unknown");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fw::fail(fw::ErrorCode::Io, ec.message());
  return dir;
}

// --- steps of subsystems that join later -----------------------------------------
// Each keeps its place in the order; its subsystem fills it.

void publish_plugin_host(fw::AppHandle&, const std::shared_ptr<core::Core>&) {}
void start_plugin_update_thread(fw::AppHandle&) {}
void publish_power_watch(fw::AppHandle&) {}
void start_media_worker(fw::AppHandle&) {}
void publish_music_state(fw::AppHandle&, const std::shared_ptr<core::Core>&, const fs::path& /*tools*/) {}
// The shell's states, window `main`, shortcuts, tray and threads; so far the
// appearance, which the shell publishes before it creates window `main`, and
// window `main` itself.
fw::Status setup_shell(fw::AppHandle& app, const std::shared_ptr<core::Core>& core) {
  if (auto published = publish_appearance(app, core); !published) return published;
  return create_main_window(app, core);
}
void publish_agents_state(fw::AppHandle&, const std::shared_ptr<core::Core>&, const AgentKey& /*key*/,
                          const AgentKey& /*public_key*/) {}
void start_agents(fw::AppHandle&) {}
void start_updater(fw::AppHandle&) {}

// --- deep links ---------------------------------------------------------------

void wire_deep_links(fw::AppHandle& app) {
  app.listen(kDeepLinkEvent, [app](const fw::Json& payload) { on_deep_link_urls(app, payload); });
  auto links = app.try_state<fw::DeepLinks>();
  if (!links) return;
  auto start = links->start_links();
  if (!start) return;
  std::vector<fw::Url> urls;
  for (const std::string& text : *start) {
    if (auto url = fw::parse_url(text)) urls.push_back(std::move(*url));
  }
  if (urls.empty()) return;
  // If the thread cannot be created the program stops (std::thread throws).
  std::thread([app, urls = std::move(urls)]() mutable { hand_off_startup_links(app, std::move(urls)); }).detach();
}

}  // namespace

const fs::path& sounds_dir() { return g_sounds_dir; }

void fail_data_open(const fw::AppHandle& app, const std::string& error) {
  log::error(kTarget, "could not open data: {}", error);
  const fs::path folder = app.paths().app_data;
  const std::string folder_text = folder.empty() ? "(unknown)" : folder.string();
  show_startup_error(app, fmt::format(
      "Tobri Galdrum couldn't open its data.\n\n{}\n\nYour data was not changed. It is in:\n{}", error,
      folder_text));
  log::flush();
  std::_Exit(1);
}

fw::Status setup_app(fw::AppHandle& app) {
  // 1. The data folder.
  auto data_dir = data_folder(app);
  if (!data_dir) fail_data_open(app, data_dir.error().message);

  // 2. The database and the core services.
  log::info(kTarget, "opening database at {}", core::db::database_path(*data_dir).string());
  auto opened = core::open_core(*data_dir, app.time(), [](uint32_t version) {
    log::info(kTarget, "Database migrated to version {}", version);
  });
  if (!opened) fail_data_open(app, opened.error().display());
  const std::shared_ptr<core::Core> core = opened->core;
  app.manage(core);

  // 3, 4. The plug-in host: its HTTP client, the marketplace address, the frame slots.
  publish_plugin_host(app, core);
  // 5.
  start_plugin_update_thread(app);
  // 6. Deep links: later links through the event, the start's links after 3 s.
  wire_deep_links(app);
  // 7.
  publish_power_watch(app);
  // 8. Sounds.
  std::call_once(g_sounds_once, [&] { g_sounds_dir = *data_dir / "sounds"; });
  // 9. The timer and alarm threads.
  start_timer_driver(app, core);
  start_alarm_driver(app, core);
  // 10. Media.
  start_media_worker(app);
  // 11. Music.
  publish_music_state(app, core, *data_dir / "tools");
  // 12. The shell: window `main`, shortcuts, tray, shell threads.
  if (auto shell = setup_shell(app, core); !shell) return shell;
  // 13. The agent key and the agents' state.
  {
    LoadedAgentKey loaded = load_or_create_agent_key(*data_dir);
    if (!loaded.save_error.empty()) {
      log::warn("tobri_desktop_lib::agents::seal", "could not save the agent key: {}", loaded.save_error);
    }
    publish_agents_state(app, core, loaded.key, agent_public_key(loaded.key));
  }
  // 14.
  start_agents(app);
  // 15.
  start_updater(app);
  // 16-18. On Linux the quit signals take the place of the console handler,
  // and the desktop session's end comes from the windowed backend.
  watch_session_end(app);
  if (auto watching = watch_quit_signals(app); !watching) {
    log::warn("tobri_desktop_lib::shutdown::hooks", "could not watch for quit signals: {}",
              watching.error().message);
  }
  return Ok{};
}

void on_second_instance(const fw::AppHandle& app, std::vector<std::string> args, std::string /*cwd*/) {
  if (auto links = app.try_state<fw::DeepLinks>()) links->handle_cli_arguments(args);
  end_snooze(app);
}

void on_deep_link_urls(const fw::AppHandle& app, const fw::Json& payload) {
  if (!payload.is_array()) return;
  std::vector<fw::Url> urls;
  for (const fw::Json& item : payload) {
    if (!item.is_string()) return;
    auto url = fw::parse_url(item.get_ref<const std::string&>());
    if (!url) return;
    urls.push_back(std::move(*url));
  }
  handle_install_link(app, urls);
}

}  // namespace tobri::desktop
