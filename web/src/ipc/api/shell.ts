// Commands and events of the panel window and the shell settings.
import type { HotkeyState, MaximizedLook, MonitorList, Presence, QuitRequest, ShellState } from "../../shared/types/shell";
import { callCommand, onEvent } from "../command";

export const shellApi = {
  getState: () => callCommand<ShellState>("shell_get_state"),
  collapse: () => callCommand<null>("shell_collapse"),
  getMaximizedLook: () => callCommand<MaximizedLook>("shell_get_maximized_look"),
  setMaximizedLook: (look: MaximizedLook) => callCommand<null>("shell_set_maximized_look", { look }),
  peek: () => callCommand<null>("shell_peek"),
  hide: () => callCommand<null>("shell_hide"),
  pin: () => callCommand<null>("shell_pin"),
  setBanner: (size: { width: number; height: number } | null) =>
    callCommand<null>("shell_set_banner", { width: size?.width ?? null, height: size?.height ?? null }),
  quit: () => callCommand<null>("shell_quit"),
  /** A page other than the panel's has saved what it holds for the quit: the app may end. */
  quitSaved: () => callCommand<null>("shell_quit_saved"),
  getHotkey: () => callCommand<HotkeyState>("shell_get_hotkey"),
  getAutostart: () => callCommand<boolean>("shell_get_autostart"),
  setAutostart: (enabled: boolean) => callCommand<boolean>("shell_set_autostart", { enabled }),
  setHotkey: (accelerator: string | null) => callCommand<HotkeyState>("shell_set_hotkey", { accelerator }),
  getSnoozeHotkey: () => callCommand<HotkeyState>("shell_get_snooze_hotkey"),
  setSnoozeHotkey: (accelerator: string | null) =>
    callCommand<HotkeyState>("shell_set_snooze_hotkey", { accelerator }),
  snooze: () => callCommand<null>("shell_snooze"),
  listMonitors: () => callCommand<MonitorList>("shell_list_monitors"),
  setMonitor: (id: string | null) => callCommand<null>("shell_set_monitor", { id }),
  cursorSide: () => callCommand<number | null>("shell_cursor_side"),
  onChanged: (callback: (state: ShellState) => void) => onEvent("shell://changed", callback),
  onPeek: (callback: () => void) => onEvent("shell://peek", () => callback()),
  onApproach: (callback: (side: number | null) => void) => onEvent("shell://approach", callback),
  onPresence: (callback: (presence: Presence) => void) => onEvent("shell://presence", callback),
  onQuitRequested: (callback: (request: QuitRequest) => void) => onEvent("shell://quit-requested", callback),
};
