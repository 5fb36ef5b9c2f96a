// The panel window's state and the shell settings the pages read.

export interface ShellState {
  expanded: boolean;
  pinned: boolean;
  slim: boolean;
}

export type MaximizedLook = "pill" | "idle" | "line";
export type Presence = "active" | "idle" | "away";

export interface HotkeyState {
  label: string;
  accelerator: string | null;
  custom: boolean;
  off: boolean;
}

export interface MonitorList {
  monitors: { id: string; label: string; primary: boolean }[];
  selected: string | null;
}

export interface PopupPrefs {
  enabled: boolean;
  seconds: number;
  timer: boolean;
  media: boolean;
  plugins: boolean;
}

export interface QuitRequest {
  goodbye: boolean;
}
