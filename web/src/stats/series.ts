// The stats view's numbers: the 28 days ending today, one series per source
// (focus minutes and pomodoros from the timer history, tasks done from the
// task lists, each metric that plug-ins record), value texts and streaks.
import { addDays, dayKey } from "../shared/dayKeys";
import type { StatSeries } from "../shared/types/stats";
import type { Task } from "../shared/types/tasks";
import type { TimerSession } from "../shared/types/timer";

export const STATS_DAYS = 28;

export type SeriesUnit = "minutes" | "count" | "seconds";

export interface Series {
  key: string;
  label: string;
  source: string;
  unit: SeriesUnit;
  values: number[];
}

export function statsDays(today: string): string[] {
  return Array.from({ length: STATS_DAYS }, (_, i) => addDays(today, i - STATS_DAYS + 1));
}

export interface SeriesInput {
  days: readonly string[];
  startHour: number;
  timerPresent: boolean;
  tasksPresent: boolean;
  history: readonly TimerSession[];
  taskLists: readonly (readonly Task[])[];
  metrics: readonly StatSeries[];
}

export function buildSeries(input: SeriesInput): Series[] {
  const index = new Map(input.days.map((d, i) => [d, i]));
  const zeros = () => input.days.map(() => 0);
  const out: Series[] = [];
  if (input.timerPresent) {
    const minutes = zeros();
    const pomodoros = zeros();
    for (const s of input.history) {
      const i = index.get(dayKey(s.endedAt, input.startHour));
      if (i === undefined) continue;
      if (s.phase === "focus" || s.phase === "single") minutes[i]! += s.elapsedMs / 60000;
      if (s.phase === "focus" && s.outcome === "completed") pomodoros[i]! += 1;
    }
    out.push({ key: "focus", label: "Focus", source: "Timer", unit: "minutes", values: minutes.map(Math.round) });
    out.push({ key: "pomodoros", label: "Pomodoros", source: "Timer", unit: "count", values: pomodoros });
  }
  if (input.tasksPresent) {
    const done = zeros();
    for (const list of input.taskLists) {
      for (const t of list) {
        if (!t.done || t.doneAt === null) continue;
        const i = index.get(dayKey(t.doneAt, input.startHour));
        if (i !== undefined) done[i]! += 1;
      }
    }
    out.push({ key: "tasks", label: "Tasks done", source: "Tasks", unit: "count", values: done });
  }
  for (const m of input.metrics) {
    const values = zeros();
    for (const d of m.days) {
      const i = index.get(d.day);
      if (i !== undefined && Number.isFinite(d.value)) values[i] = d.value;
    }
    const unit: SeriesUnit = m.metric.unit === "minutes" || m.metric.unit === "seconds" ? m.metric.unit : "count";
    out.push({ key: `${m.pluginId}/${m.metric.id}`, label: m.metric.label, source: m.pluginName, unit, values });
  }
  return out;
}

/** Minutes as "45m", "1h" or "1h 30m". */
export function timeText(minutes: number): string {
  const n = Math.round(minutes);
  const h = Math.floor(n / 60);
  const m = n % 60;
  if (h === 0) return `${m}m`;
  if (m === 0) return `${h}h`;
  return `${h}h ${m}m`;
}

export function valueText(value: number, unit: SeriesUnit, locale?: string): string {
  if (unit === "minutes") return timeText(value);
  if (unit === "seconds") return timeText(value / 60);
  return Math.round(value).toLocaleString(locale);
}

/** Days above 0 counted back from today, or from yesterday when today is 0. */
export function streakOf(values: readonly number[]): number {
  let i = values.length - 1;
  if (i >= 0 && values[i] === 0) i -= 1;
  let n = 0;
  while (i >= 0 && values[i]! > 0) {
    n += 1;
    i -= 1;
  }
  return n;
}

export function weekTotal(values: readonly number[]): number {
  return values.slice(-7).reduce((a, b) => a + b, 0);
}

/** A heat cell's opacity, or null for an empty cell. */
export function heatOpacity(value: number, max: number): number | null {
  return value > 0 ? 0.25 + (value / Math.max(1, max)) * 0.75 : null;
}
