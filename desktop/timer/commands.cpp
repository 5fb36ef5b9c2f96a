// The focus timer's commands: reading and driving the timer, its task, an
// interruption and a delayed break, the settings, the history and its
// export, and the import of a custom sound. Each runs its core work on the
// blocking pool; every command that changes the timer announces the new
// snapshot with "timer://changed" before it answers.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/base/text.h"
#include "core/core_state.h"
#include "core/timer/session_export.h"
#include "desktop/ipc/result.h"
#include "desktop/timer/commands.h"
#include "desktop/timer/export_file.h"
#include "desktop/timer/sound.h"
#include "desktop/timer/sound_import.h"
#include "desktop/timer/timer_events.h"
#include "desktop/timer/wire_forms.h"
#include "framework/dialogs.h"
#include "framework/paths.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using core::timer::TimerService;
using core::timer::TimerSettings;
using core::timer::TimerSnapshot;

constexpr std::string_view kSoundImportPanicked = "sound import panicked";
constexpr std::string_view kExportStem = "tobri-focus-sessions";

// The answers of the commands that answer the timer's snapshot or settings.
CommandResult snapshot_reply(core::Result<TimerSnapshot> snapshot) {
  return command_result(std::move(snapshot), timer_snapshot_json);
}

CommandResult settings_reply(core::Result<TimerSettings> settings) {
  return command_result(std::move(settings), core::timer::timer_settings_json);
}

// A changing command's answer: the snapshot, announced first.
CommandResult announced(const fw::AppHandle& app, CommandResult result) {
  if (result) emit_timer_changed(app, *result);
  return result;
}

// --- reading and driving the timer ------------------------------------------------

fw::Task<CommandResult> timer_get(CommandCall call) {
  auto core = call.state<core::Core>("core");
  co_return co_await core_blocking(call.app(), [&] { return snapshot_reply(core->timer.get_timer_snapshot()); });
}

// A command that changes the timer: its arguments are read by `read`, which
// answers the step to run on the timer; the step runs on the blocking pool
// and the new snapshot is announced before it answers.
template <class Read>
fw::Task<CommandResult> changing(CommandCall call, Read read) {
  auto core = call.state<core::Core>("core");
  auto step = read(call);
  auto result = co_await core_blocking(call.app(), [&] { return snapshot_reply(step(core->timer)); });
  co_return announced(call.app(), std::move(result));
}

// The same for a step that takes no arguments.
template <core::Result<TimerSnapshot> (TimerService::*Step)()>
fw::Task<CommandResult> changing(CommandCall call) {
  return changing(std::move(call), [](CommandCall&) { return [](TimerService& timer) { return (timer.*Step)(); }; });
}

fw::Task<CommandResult> timer_start(CommandCall call) {
  return changing(std::move(call), [](CommandCall& c) {
    const int64_t duration = c.i64("durationMs");
    std::optional<std::string> task = c.optional_text("taskId");
    return [duration, task](TimerService& timer) { return timer.start_pomodoro(static_cast<uint64_t>(duration), task); };
  });
}

fw::Task<CommandResult> timer_start_single(CommandCall call) {
  return changing(std::move(call), [](CommandCall& c) {
    const int64_t duration = c.i64("durationMs");
    std::optional<std::string> task = c.optional_text("taskId");
    return [duration, task](TimerService& timer) {
      return timer.start_single_timer(static_cast<uint64_t>(duration), task);
    };
  });
}

fw::Task<CommandResult> timer_pause(CommandCall call) { return changing<&TimerService::pause_timer>(std::move(call)); }

fw::Task<CommandResult> timer_resume(CommandCall call) { return changing<&TimerService::resume_timer>(std::move(call)); }

fw::Task<CommandResult> timer_reset(CommandCall call) { return changing<&TimerService::reset_timer>(std::move(call)); }

fw::Task<CommandResult> timer_next(CommandCall call) {
  return changing<&TimerService::next_timer_phase>(std::move(call));
}

fw::Task<CommandResult> timer_extend(CommandCall call) {
  return changing(std::move(call), [](CommandCall& c) {
    const int64_t ms = c.i64("ms");
    return [ms](TimerService& timer) { return timer.extend_timer(static_cast<uint64_t>(ms)); };
  });
}

// --- task, interruption and break delay ---------------------------------------------

fw::Task<CommandResult> timer_set_task(CommandCall call) {
  return changing(std::move(call), [](CommandCall& c) {
    return [task = c.optional_text("taskId")](TimerService& timer) { return timer.set_timer_task(task); };
  });
}

fw::Task<CommandResult> timer_interrupt(CommandCall call) {
  return changing(std::move(call), [](CommandCall& c) {
    return [note = c.optional_text("note")](TimerService& timer) { return timer.interrupt_timer(note); };
  });
}

fw::Task<CommandResult> timer_delay_break(CommandCall call) {
  return changing(std::move(call), [](CommandCall& c) {
    return [ms = c.i64("ms")](TimerService& timer) { return timer.delay_break(ms); };
  });
}

// --- settings and history ----------------------------------------------------------

fw::Task<CommandResult> timer_get_settings(CommandCall call) {
  auto core = call.state<core::Core>("core");
  co_return co_await core_blocking(call.app(), [&] { return settings_reply(core->timer.load_timer_settings()); });
}

fw::Task<CommandResult> timer_set_settings(CommandCall call) {
  auto core = call.state<core::Core>("core");
  const auto settings = std::make_unique<TimerSettings>(call.record("settings", core::timer::read_timer_settings_json));
  co_return co_await core_blocking(call.app(), [&] {
    return settings_reply(core->timer.save_timer_settings(*settings));
  });
}

fw::Task<CommandResult> timer_history(CommandCall call) {
  auto core = call.state<core::Core>("core");
  const int64_t since = call.i64("sinceMs");
  co_return co_await core_blocking(call.app(), [&] {
    return command_result(core->timer.list_sessions_since(since), timer_sessions_json);
  });
}

// --- export ---------------------------------------------------------------------

fw::Task<CommandResult> timer_export(CommandCall call) {
  auto core = call.state<core::Core>("core");
  const std::string format = call.text("format");
  const int64_t since = call.i64("sinceMs");
  if (format != "csv" && format != "ics") {
    co_return unexpected(CommandError{CommandErrorKind::InvalidInput, "export as csv or ics"});
  }
  auto folder = fw::downloads_dir();
  if (!folder) co_return unexpected(internal_error("no downloads folder", folder.error().message));

  const bool ics = format == "ics";
  const auto text = std::make_unique<std::string>();
  auto built = co_await core_blocking(call.app(), [&]() -> core::Status {
    auto sessions = core->timer.list_sessions_since(since);
    if (!sessions) return core::fail(std::move(sessions).error());
    *text = ics ? core::timer::sessions_to_ics(*sessions) : core::timer::sessions_to_csv(*sessions);
    return Ok{};
  });
  if (!built) co_return unexpected(std::move(built).error());

  // The folder is made when the user has none yet.
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) co_return unexpected(internal_io_error("export write failed", ec));
  auto written = write_new_export_file(*folder, kExportStem, format, *text);
  if (!written) co_return unexpected(internal_io_error("export write failed", written.error()));
  co_return Json(core::to_valid_utf8(written->string()));
}

// --- custom sound import ---------------------------------------------------------------

// The first job: the dialog, then the checks and the copy into the sounds
// folder, whose kept custom sound it replaces. Answers null when the dialog
// was cancelled, else the name to show.
CommandResult pick_and_import_sound(const fw::AppHandle& app) {
  fw::FileDialog dialog;
  dialog.title = "Choose a timer sound";
  dialog.filters = {{"Audio", {std::begin(kSoundExtensions), std::end(kSoundExtensions)}}};
  if (app.window("settings")) dialog.parent = "settings";
  auto picked = app.dialogs().pick_files(dialog);
  if (!picked) return unexpected(internal_error(kSoundImportPanicked, picked.error().message));
  if (!*picked || (*picked)->empty()) return Json(nullptr);
  const auto folder = app.try_state<sound::SoundsFolder>();
  auto imported = import_sound_file((*picked)->front(), folder ? folder->dir() : fs::path());
  if (!imported) return unexpected(CommandError{CommandErrorKind::InvalidInput, std::move(imported).error()});
  // An import succeeds only into a folder, so the state is there.
  if (folder) folder->replace_custom_sound(std::move(imported->sound));
  return Json(std::move(imported->name));
}

fw::Task<CommandResult> timer_import_sound(CommandCall call) {
  auto core = call.state<core::Core>("core");
  const fw::AppHandle app = call.app();
  std::string context(kSoundImportPanicked);  // named: no temporary inside co_await
  auto name = co_await run_blocking(app, std::move(context), [&] { return pick_and_import_sound(app); });
  if (!name || name->is_null()) co_return name;
  const std::string display_name = name->get<std::string>();
  co_return co_await core_blocking(app, [&]() -> CommandResult {
    auto settings = core->timer.load_timer_settings();
    if (!settings) return unexpected(command_error_from_core(std::move(settings).error()));
    TimerSettings custom = *settings;
    custom.sound = core::timer::TimerSound::Custom;
    custom.custom_sound = display_name;
    return settings_reply(core->timer.save_timer_settings(custom));
  });
}

}  // namespace

CommandRows timer_commands() {
  static constexpr CommandSpec kCommands[] = {
      async_command("timer_get", timer_get),
      async_command("timer_start", timer_start),
      async_command("timer_start_single", timer_start_single),
      async_command("timer_pause", timer_pause),
      async_command("timer_resume", timer_resume),
      async_command("timer_reset", timer_reset),
      async_command("timer_next", timer_next),
      async_command("timer_extend", timer_extend),
      async_command("timer_set_task", timer_set_task),
      async_command("timer_interrupt", timer_interrupt),
      async_command("timer_delay_break", timer_delay_break),
      async_command("timer_get_settings", timer_get_settings),
      async_command("timer_set_settings", timer_set_settings),
      async_command("timer_history", timer_history),
      async_command("timer_export", timer_export),
      async_command("timer_import_sound", timer_import_sound),
      sync_command("timer_preview_sound", timer_preview_sound),
  };
  return kCommands;
}

}  // namespace tobri::desktop
