// The focus timer's text rules, shared by the timer widget, the tasks widget,
// the stats view and the break overlay: phase labels, the clock, rounds,
// progress, the typed-minutes rule, the finished text, the day series, the
// streak, skipped breaks and break tips.
import { addDays, dayKey } from "./dayKeys";
import type { TimerFinish, TimerPhase, TimerSession, TimerSnapshot } from "./types/timer";

export const PHASE_LABELS: Record<TimerPhase, string> = {
  focus: "Focus",
  shortBreak: "Short break",
  longBreak: "Long break",
  single: "Timer",
};

export const SINGLE_PRESETS_MIN = [5, 15, 25, 50] as const;
export const EXTEND_PRESETS_MIN = [1, 5] as const;
export const ROUNDS_CHOICES = [2, 3, 4, 5, 6, 7, 8] as const;
/** A finished phase counts as recent for ten minutes. */
export const RECENT_FINISH_MS = 600000;
export const MIN_TYPED_MS = 1000;
export const MAX_TYPED_MS = 86400000;

export const isBreak = (phase: TimerPhase) => phase === "shortBreak" || phase === "longBreak";

export function nextPhaseLabel(snapshot: TimerSnapshot | null, roundsPerLongBreak: number): string {
  if (snapshot && isBreak(snapshot.phase)) return "Focus";
  const rounds = snapshot?.rounds ?? 0;
  return rounds > 0 && roundsPerLongBreak > 0 && rounds % roundsPerLongBreak === 0 ? "Long break" : "Short break";
}

export function roundInCycle(snapshot: TimerSnapshot | null, n: number): number {
  if (!snapshot || n <= 0) return 0;
  if (snapshot.phase === "longBreak") return n;
  const r = snapshot.rounds % n;
  if (r === 0 && snapshot.phase === "focus" && snapshot.status === "finished" && snapshot.rounds > 0) return n;
  return r;
}

export function remainingMs(snapshot: TimerSnapshot | null, now: number): number {
  if (!snapshot) return 0;
  if (snapshot.status === "running" && snapshot.endsAtMs !== null) {
    return Math.min(snapshot.durationMs, Math.max(0, snapshot.endsAtMs - now));
  }
  return snapshot.remainingMs;
}

/** How long until the shown second changes: just after the next whole second. */
export function redrawDelayMs(remaining: number): number {
  return (remaining % 1000) + 8;
}

export function progressOf(snapshot: TimerSnapshot | null, remaining: number): number {
  if (!snapshot || snapshot.durationMs <= 0) return 0;
  if (snapshot.status === "finished") return 1;
  return 1 - remaining / snapshot.durationMs;
}

const two = (n: number) => String(n).padStart(2, "0");

export function clockText(ms: number): string {
  const s = Math.max(0, Math.ceil(ms / 1000));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = s % 60;
  return h > 0 ? `${h}:${two(m)}:${two(sec)}` : `${two(m)}:${two(sec)}`;
}

export type MinutesResult = { ok: true; ms: number } | { ok: false; message: string };

/** A typed duration in minutes (a comma reads as a decimal point). */
export function parseMinutes(text: string): MinutesResult {
  const trimmed = text.trim().replace(",", ".");
  const minutes = trimmed === "" ? NaN : Number(trimmed);
  if (!Number.isFinite(minutes)) return { ok: false, message: "Enter a number of minutes" };
  const ms = Math.round(minutes * 60000);
  if (ms < MIN_TYPED_MS) return { ok: false, message: "Use at least 1 second (0.02 min)" };
  if (ms > MAX_TYPED_MS) return { ok: false, message: "Use at most 24 hours (1440 min)" };
  return { ok: true, ms };
}

export function finishedText({ finished, current }: TimerFinish): string {
  if (finished.phase === "single") return "Timer done.";
  const afterFocus = finished.phase === "focus";
  const head = afterFocus ? "Focus session done." : "Break over.";
  if (current.status === "running") return `${head} ${PHASE_LABELS[current.phase]} started.`;
  return `${head} Time for ${afterFocus ? "a break" : "focus"}.`;
}

export function recentlyFinished(snapshot: TimerSnapshot | null, now: number): boolean {
  return (
    !!snapshot &&
    snapshot.status === "finished" &&
    snapshot.finishedAtMs !== null &&
    now - snapshot.finishedAtMs < RECENT_FINISH_MS
  );
}

export interface DayPoint {
  day: string;
  minutes: number;
  pomodoros: number;
}

/** The n days ending today with their focus minutes and completed pomodoros. */
export function daysSeries(history: readonly TimerSession[], today: string, startHour: number, n: number): DayPoint[] {
  const days = Array.from({ length: n }, (_, i) => addDays(today, i - n + 1));
  const minutes = new Map<string, number>(days.map((d) => [d, 0]));
  const pomodoros = new Map<string, number>(days.map((d) => [d, 0]));
  for (const s of history) {
    const key = dayKey(s.endedAt, startHour);
    if (!minutes.has(key)) continue;
    if (s.phase === "focus" || s.phase === "single") minutes.set(key, minutes.get(key)! + s.elapsedMs / 60000);
    if (s.phase === "focus" && s.outcome === "completed") pomodoros.set(key, pomodoros.get(key)! + 1);
  }
  return days.map((day) => ({ day, minutes: Math.round(minutes.get(day)!), pomodoros: pomodoros.get(day)! }));
}

export function focusStreak(history: readonly TimerSession[], today: string, startHour: number): number {
  const days = new Set<string>();
  for (const s of history) if (s.phase === "focus" && s.outcome === "completed") days.add(dayKey(s.endedAt, startHour));
  let day = days.has(today) ? today : addDays(today, -1);
  let n = 0;
  while (days.has(day)) {
    n += 1;
    day = addDays(day, -1);
  }
  return n;
}

/** Breaks skipped in a row, newest first; history in any order. */
export function skippedBreaksInRow(history: readonly TimerSession[]): number {
  const newestFirst = [...history].sort((a, b) => b.endedAt - a.endedAt);
  let n = 0;
  for (const s of newestFirst) {
    if (!isBreak(s.phase)) continue;
    if (s.outcome !== "skipped") break;
    n += 1;
  }
  return n;
}

export const SHORT_BREAK_TIPS = [
  "Look at something 20 feet away for 20 seconds.",
  "Stand up and stretch your arms over your head.",
  "Drink a glass of water.",
  "Roll your shoulders and loosen your neck.",
  "Close your eyes and take five slow breaths.",
  "Unclench your jaw and relax your hands.",
] as const;

export const LONG_BREAK_TIPS = [
  "Take a short walk — even around the room helps.",
  "Get a snack or refill your drink.",
  "Step outside or open a window for fresh air.",
  "Step away from screens until the break ends.",
] as const;

export function breakTip(longBreak: boolean, index: number): string {
  const list = longBreak ? LONG_BREAK_TIPS : SHORT_BREAK_TIPS;
  return list[((index % list.length) + list.length) % list.length]!;
}

export type TileLayout = "strip" | "row" | "column" | "mini";

export interface TileGeometry {
  layout: TileLayout;
  /** Ring size. */
  ring: number;
  fontSize: number;
  freeWidth: number;
  showSkip: boolean;
  showDots: boolean;
}

/**
 * The tile's layout from its body's width p and height m, the shown text, and
 * whether the phase is single and the timer running or paused.
 */
export function tileGeometry(p: number, m: number, text: string, single: boolean, active: boolean): TileGeometry {
  const hRoom = Math.min(m, p - 104);
  const vRoom = Math.min(p, m - 52);
  const layout: TileLayout =
    m < 84 && p >= 180 ? "strip" : hRoom >= 48 && p >= 1.4 * m ? "row" : vRoom >= 48 && m >= 1.1 * p ? "column" : "mini";
  const ring = Math.floor(
    layout === "strip"
      ? Math.max(20, Math.min(40, m - 12))
      : Math.min(220, Math.max(48, layout === "row" ? hRoom : layout === "column" ? vRoom : Math.min(p, m))),
  );
  const len = Math.max(1, text.length);
  const fontSize =
    layout === "strip"
      ? Math.round(Math.min(28, Math.max(14, m * 0.36)))
      : layout === "mini"
        ? Math.round(Math.max(13, Math.min(30, (p / len) * 1.5, (m - 32) * 0.75)))
        : Math.round(ring * (text.length > 5 ? 0.16 : 0.21));
  const freeWidth = layout === "row" ? p - ring - 14 : layout === "strip" ? p - ring - fontSize * len * 0.62 - 28 : p;
  return {
    layout,
    ring,
    fontSize,
    freeWidth,
    showSkip: !single && active && freeWidth >= 146,
    showDots: !single && (layout === "strip" ? freeWidth >= 164 : ring >= 96),
  };
}

/** Slider fill in percent. */
export function sliderFill(value: number, min: number, max: number): number {
  return max === min ? 0 : ((value - min) / (max - min)) * 100;
}
