// Focus timer commands.
import type { TimerSession, TimerSettings, TimerSnapshot, TimerSound } from "../../shared/types/timer";
import { callCommand } from "../command";

export const timerApi = {
  get: () => callCommand<TimerSnapshot>("timer_get"),
  start: (durationMs: number, taskId: string | null) => callCommand<TimerSnapshot>("timer_start", { durationMs, taskId }),
  startSingle: (durationMs: number, taskId: string | null) =>
    callCommand<TimerSnapshot>("timer_start_single", { durationMs, taskId }),
  pause: () => callCommand<TimerSnapshot>("timer_pause"),
  resume: () => callCommand<TimerSnapshot>("timer_resume"),
  reset: () => callCommand<TimerSnapshot>("timer_reset"),
  next: () => callCommand<TimerSnapshot>("timer_next"),
  extend: (ms: number) => callCommand<TimerSnapshot>("timer_extend", { ms }),
  delayBreak: (ms: number) => callCommand<TimerSnapshot>("timer_delay_break", { ms }),
  hideOverlay: () => callCommand<null>("break_overlay_hide"),
  interrupt: (note: string | null) => callCommand<TimerSnapshot>("timer_interrupt", { note }),
  setTask: (taskId: string | null) => callCommand<TimerSnapshot>("timer_set_task", { taskId }),
  getSettings: () => callCommand<TimerSettings>("timer_get_settings"),
  setSettings: (settings: TimerSettings) => callCommand<TimerSettings>("timer_set_settings", { settings }),
  history: (sinceMs: number) => callCommand<TimerSession[]>("timer_history", { sinceMs }),
  exportLog: (format: "csv" | "ics", sinceMs: number) => callCommand<string>("timer_export", { format, sinceMs }),
  importSound: () => callCommand<TimerSettings | null>("timer_import_sound"),
  previewSound: (sound: TimerSound, volume: number) => callCommand<null>("timer_preview_sound", { sound, volume }),
};
