// The set-up hook, in its fixed order: one entry per area, and the steps of
// areas that are not built yet kept in their places as calls named after
// what they do.
#include "desktop/setup.h"

#include <algorithm>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <variant>

#include "core/base/clock.h"
#include "core/core_state.h"
#include "desktop/agents/agents.h"
#include "desktop/alarms/alarms.h"
#include "desktop/appearance/appearance.h"
#include "desktop/board/board.h"
#include "desktop/data_folder.h"
#include "desktop/ipc/dispatch.h"
#include "desktop/media/media.h"
#include "desktop/music/music.h"
#include "desktop/startup_error.h"
#include "desktop/notes/notes.h"
#include "desktop/plugins/plugins.h"
#include "desktop/shell/shell.h"
#include "desktop/stats/stats.h"
#include "desktop/tasks/tasks.h"
#include "desktop/timer/timer.h"
#include "desktop/updater/updater.h"
#include "framework/log.h"
#include "framework/single_instance.h"

namespace tobri::desktop {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSetupLog = "tobri_desktop_lib";
// How long a start waits for the data folder of an app whose process is
// ending to come free.
constexpr std::chrono::milliseconds kHolderExitWait{2000};

// A folder or file that could not be made private is used all the same.
void warn_not_private(const std::error_code& error) {
  if (error) log::warn(kSetupLog, "could not make the data private: {}", error.message());
}

// Step 1 and every later resolution: the data folder, created when missing,
// and private (its mode tightened on an existing install too).
fw::Result<fs::path> data_folder(const fw::AppHandle& app) {
  const fs::path dir = app.paths().app_data;
  if (dir.empty()) return fw::fail(fw::ErrorCode::Io, "the data folder is unknown");
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fw::fail(fw::ErrorCode::Io, ec.message());
  warn_not_private(make_folder_private(dir));
  return dir;
}

// One app per data folder, before the database opens, whatever became of the
// runtime folder the single-instance facility uses: a later start hands its
// command line to the app that holds the data folder when it can reach it
// (and ends with code 0), takes the place of one that is ending, and
// otherwise ends without touching the data. Answers none once this process
// holds the folder, else what keeps it from it. Writes no log line.
std::optional<std::string> claim_data_folder(const fw::AppHandle& app, const fs::path& data_dir) {
  const fs::path& runtime = app.paths().runtime;
  auto claimed = lock_data_folder(data_dir, runtime);
  if (std::holds_alternative<DataFolderInUse>(claimed)) {
    const fs::path holder = std::get<DataFolderInUse>(claimed).runtime_dir;
    std::chrono::milliseconds wait{0};
    if (holder.empty()) {
      // Nothing says where the holder listens: it cannot be reached.
    } else if (holder == runtime) {
      // This start holds the single-instance lock where the holder listens,
      // which the holder lets go only as its process ends (unless its
      // runtime folder was taken from it): the data folder's lock follows.
      wait = kHolderExitWait;
    } else {
      std::error_code ec;
      const fs::path cwd = fs::current_path(ec);
      switch (fw::hand_over_to_instance(holder, {app.config().args, ec ? std::string() : cwd.string()})) {
        case fw::HandOver::Delivered:
          app.end_process(0);
          break;
        case fw::HandOver::Ending:
          wait = fw::kWaitForEnding;
          break;
        case fw::HandOver::Unreached:
          break;
      }
    }
    if (wait.count() > 0) claimed = lock_data_folder(data_dir, runtime, wait);
  }
  if (std::holds_alternative<DataFolderLocked>(claimed)) return std::nullopt;
  if (const auto* error = std::get_if<std::error_code>(&claimed)) {
    return fmt::format("could not lock the data folder: {}", error->message());
  }
  return "Tobri Galdrum is already running with this data folder";
}

// What the data-folder facility's claim came to, for the set-up to report
// once it can log.
struct DataFolderClaim {
  std::optional<std::string> failure;  // none: this process holds the folder
};

// Step 1's lock: taken by the facility already, or here when it did not run.
void hold_data_folder(const fw::AppHandle& app, const fs::path& data_dir) {
  const auto claim = app.try_state<DataFolderClaim>();
  const std::optional<std::string> failure = claim ? claim->failure : claim_data_folder(app, data_dir);
  if (failure) fail_data_open(app, *failure);
}

// Step 2: the database, its files private, and the core services, managed
// by the app.
std::shared_ptr<core::Core> open_core(fw::AppHandle& app, const fs::path& data_dir) {
  log::info(kSetupLog, "opening database at {}", core::db::database_path(data_dir).string());
  warn_not_private(keep_database_private(data_dir, false));
  auto opened = core::open_core(data_dir, app.time(), [](uint32_t version) {
    log::info(kSetupLog, "Database migrated to version {}", version);
  });
  if (!opened) fail_data_open(app, opened.error().display());
  for (const auto& row : opened->rewritten_builtins) {
    log::warn(kSetupLog, "built-in plugin {} did not read and was written again: {}", row.id, row.error.display());
  }
  // The copy a migration took is the user's alone too.
  warn_not_private(keep_database_private(data_dir, true));
  app.manage(opened->core);
  return opened->core;
}

}  // namespace

void fail_data_open(const fw::AppHandle& app, const std::string& error) {
  log::error(kSetupLog, "could not open data: {}", error);
  const fs::path folder = app.paths().app_data;
  show_startup_error(app, data_failure_message(error, folder.empty() ? "(unknown)" : folder.string()));
  app.end_process(1);
}

std::string data_failure_message(const std::string& error, const std::string& folder_text) {
  return fmt::format("Tobri Galdrum couldn't open its data.\n\n{}\n\nYour data was not changed. It is in:\n{}",
                     error, folder_text);
}

fw::Facility data_folder_facility() {
  return {"data-folder", [](fw::AppHandle& app) {
            // A folder that cannot be made is the set-up's to report; its
            // privacy too (the set-up makes it private again and warns).
            const fs::path dir = app.paths().app_data;
            if (dir.empty()) return;
            std::error_code ec;
            fs::create_directories(dir, ec);
            if (ec) return;
            (void)make_folder_private(dir);
            app.manage(std::make_shared<DataFolderClaim>(DataFolderClaim{claim_data_folder(app, dir)}));
          }};
}

fw::Status setup_app(fw::AppHandle& app) {
  auto commands = std::make_shared<CommandTable>();

  // 1. The data folder.
  auto data_dir = data_folder(app);
  if (!data_dir) fail_data_open(app, data_dir.error().message);
  hold_data_folder(app, *data_dir);
  // 2. The database and the core services; the areas that are only commands
  // over them.
  const std::shared_ptr<core::Core> core = open_core(app, *data_dir);
  commands->add(register_board(app, core));
  commands->add(register_tasks(app, core));
  commands->add(register_notes(app, core));
  commands->add(register_stats(app, core));
  // 3-7. Plug-ins: the host, the update thread, deep links, the power watch.
  commands->add(register_plugins(app, core));
  // 8, 9. The timer's sounds and thread; the alarm thread.
  commands->add(register_timer(app, core, *data_dir));
  commands->add(register_alarms(app, core));
  // 10. Media.
  commands->add(register_media(app));
  // 11. Music.
  commands->add(register_music(app, core, *data_dir / "tools"));
  // 12. The shell's states, window `main`, shortcuts, tray and threads: the
  // controller and monitor preference, the appearance, which the shell
  // publishes before it creates window `main`, then the shell itself.
  publish_shell_states(app, core);
  auto appearance = register_appearance(app, core);
  if (!appearance) return unexpected(std::move(appearance).error());
  commands->add(*appearance);
  auto shell = register_shell(app, core);
  if (!shell) return unexpected(std::move(shell).error());
  commands->add(*shell);
  // 13, 14. The agent key, the agents' state and the agents.
  commands->add(register_agents(app, core, *data_dir));
  // 15. The updater (`start_updater`).
  commands->add(register_updater(app));
  // 16-18. On Linux the quit signals take the place of the console handler,
  // and the desktop session's end comes from the windowed backend.
  watch_quit_requests(app);

  publish_commands(app, std::move(commands));
  return Ok{};
}

void on_second_instance(const fw::AppHandle& app, std::vector<std::string> args, std::string /*cwd*/) {
  if (!args.empty()) {
    args.erase(std::remove(args.begin() + 1, args.end(), kHeadlessOption), args.end());
  }
  if (auto links = app.try_state<fw::DeepLinks>()) links->handle_cli_arguments(args);
  end_snooze(app);
}

}  // namespace tobri::desktop
