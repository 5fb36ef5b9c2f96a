// The shell's set-up, in its fixed order: the states, window `main`, the
// visibility, the geometry cache and the watches; the shell's commands; the
// watch for the ways a quit is asked for. Steps that other parts of the
// shell fill in keep their places as calls named after what they do.
#include "desktop/shell/shell.h"

#include <array>

#include "core/core_state.h"
#include "desktop/alarms/alarms.h"
#include "desktop/plugins/plugins.h"
#include "desktop/shell/pins.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

constexpr std::string_view kShellLog = "tobri_desktop_lib::shell";
constexpr std::string_view kVisibilityTarget = "tobri_desktop_lib::shell::visibility";

}  // namespace

void publish_shell_states(fw::AppHandle& app, const std::shared_ptr<core::Core>& core) {
  // 1. The panel controller and the look over maximized windows.
  auto controller = std::make_shared<ShellController>(app);
  MaximizedLook look = MaximizedLook::Idle;
  if (auto stored = read_maximized_look(*core); stored) {
    look = *stored;
  } else {
    log::warn(kShellLog, "could not read the look over maximized windows: {}", stored.error().display());
  }
  set_maximized_look(*controller, look);
  app.manage(controller);
  // 2. The monitor preference.
  std::optional<std::string> monitor;
  if (auto stored = core->settings.get(kMonitorKey); stored) {
    if (*stored && !(*stored)->empty()) monitor = *stored;
  } else {
    log::warn(kShellLog, "could not read monitor preference: {}", stored.error().display());
  }
  app.manage(std::make_shared<MonitorPref>(std::move(monitor)));
}

CommandRows shell_commands() {
  static constexpr std::array kCommands{
      sync_command("shell_quit", shell_quit),
      sync_command("shell_quit_saved", shell_quit_saved),
      sync_command("shell_pin", shell_pin),
      sync_command("shell_collapse", shell_collapse),
      sync_command("shell_peek", shell_peek),
      sync_command("shell_get_state", shell_get_state),
      sync_command("shell_set_banner", shell_set_banner),
      sync_command("shell_hide", shell_hide),
      sync_command("shell_snooze", shell_snooze),
      sync_command("shell_cursor_side", shell_cursor_side),
      async_command("shell_get_maximized_look", shell_get_maximized_look),
      async_command("shell_set_maximized_look", shell_set_maximized_look),
      async_command("shell_list_monitors", shell_list_monitors),
      async_command("shell_set_monitor", shell_set_monitor),
      async_command("pins_unpin", pins_unpin),
      async_command("pins_drag_out", pins_drag_out),
      async_command("pins_move", pins_move),
      async_command("settings_open", settings_open),
      async_command("shell_get_popups", shell_get_popups),
      async_command("shell_set_popups", shell_set_popups),
      sync_command("break_overlay_hide", break_overlay_hide),
      sync_command("shell_get_hotkey", shell_get_hotkey),
      sync_command("shell_get_snooze_hotkey", shell_get_snooze_hotkey),
      async_command("shell_set_hotkey", shell_set_hotkey),
      async_command("shell_set_snooze_hotkey", shell_set_snooze_hotkey),
      sync_command("shell_get_autostart", shell_get_autostart),
      sync_command("shell_set_autostart", shell_set_autostart),
  };
  return kCommands;
}

fw::Result<CommandRows> register_shell(fw::AppHandle& app, const std::shared_ptr<core::Core>& core) {
  // 4, 5. Window `main`, hidden and letting the pointer through.
  if (auto created = create_main_window(app); !created) return unexpected(std::move(created).error());
  // 6. The plug-in frames' navigation guard.
  install_frame_guard(app);
  // 8, 9. The panel starts collapsed (the web engine's memory target follows
  // the panel in apply_shell_state); the window goes to the chosen monitor.
  place_main_window(app);
  // A full-screen alarm found ringing before window `main` existed gets its
  // overlay over the monitor the window now holds.
  open_alarm_overlay_if_ringing(app);
  // 10-12. The open and snooze shortcuts, start at login.
  register_shortcuts(app, core);
  start_autostart_default(app, core);
  // 13. The visibility, with the stored hidden flag.
  std::optional<std::string> hidden;
  if (auto stored = core->settings.get(kHiddenKey); stored) {
    hidden = *stored;
  } else {
    log::warn(kVisibilityTarget, "could not read hidden flag: {}", stored.error().display());
  }
  auto visibility =
      std::make_shared<Visibility>(app, core, app.try_state<ShellController>(), stored_hidden(hidden));
  app.manage(visibility);
  // 14. The tray.
  if (auto tray = build_tray(app); !tray) return unexpected(std::move(tray).error());
  // 15. The geometry cache; 16. window `main`'s events reach
  // on_main_window_event from the start.
  auto geometry = std::make_shared<GeometryCache>();
  refresh_geometry(*geometry, app);
  // 17. The first visibility change shows window `main` unless the panel
  // starts hidden.
  schedule_visibility_change(*visibility);
  refresh_tray(*visibility);
  // 18.
  app.manage(geometry);
  // 19, 20. The hover and screen watches.
  start_presence_watch(app);
  start_screen_watch(app);
  // 21-24. The break overlay, the pins thread and the pinned windows.
  subscribe_break_overlay(app, core);
  start_pins(app, core);

  return shell_commands();
}

void watch_quit_requests(fw::AppHandle& app) {
  watch_session_end(app);
  if (auto watching = watch_quit_signals(app); !watching) {
    log::warn("tobri_desktop_lib::shutdown::hooks", "could not watch for quit signals: {}", watching.error().message);
  }
}

}  // namespace tobri::desktop
