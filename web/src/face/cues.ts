// faceCueStore: the reaction the face should play next, and the watchers
// that cue it from the tasks, media, presence and timer stores.
import { createStore } from "zustand/vanilla";
import { dayKey } from "../shared/dayKeys";
import { splitForDay } from "../shared/taskLists";
import type { MediaSnapshot } from "../shared/types/media";
import type { Task } from "../shared/types/tasks";
import type { TimerSession } from "../shared/types/timer";
import { boardStore, dayStore, isKindPresent, mediaStore, tasksStore, timerStore } from "../stores";
import type { ReactionName } from "./expressions";
import { CUE_FRESH_MS, type Cue } from "./engine";
import { presenceStore } from "./presence";

export interface FaceCueState {
  cue: Cue | null;
}

export const faceCueStore = createStore<FaceCueState>()(() => ({ cue: null }));

export function cueReaction(reaction: ReactionName, at: number = Date.now()): void {
  faceCueStore.setState({ cue: { reaction, at } });
}

/** The cue's reaction when it is at most 6000 ms old; the cue is cleared either way. */
export function takeCue(now: number = Date.now()): ReactionName | null {
  const { cue } = faceCueStore.getState();
  faceCueStore.setState({ cue: null });
  return cue && now - cue.at <= CUE_FRESH_MS ? cue.reaction : null;
}

export const DELETED_MEMORY_MS = 10000;
export const NEAR_END_MS = 8000;

/** The reaction to one change of a task list, or null; `deleted` remembers deleted ids with their time. */
export function taskListReaction(
  before: readonly Task[],
  after: readonly Task[],
  today: string,
  deleted: Map<string, number>,
  now: number,
): ReactionName | null {
  for (const [id, at] of deleted) if (now - at > DELETED_MEMORY_MS) deleted.delete(id);
  const old = new Map(before.map((t) => [t.id, t]));
  const ids = new Set(after.map((t) => t.id));
  for (const t of before) if (!ids.has(t.id)) deleted.set(t.id, now);
  if (after.some((t) => t.done && old.has(t.id) && !old.get(t.id)!.done)) {
    const { open, done } = splitForDay(after, today);
    return open.length === 0 && done.length > 0 ? "allTasksDone" : "taskDone";
  }
  if (after.some((t) => !t.done && old.get(t.id)?.done)) return "taskReopened";
  const added = after.filter((t) => !old.has(t.id));
  if (added.length > 0) return added.some((t) => deleted.has(t.id)) ? "taskRestored" : "taskAdded";
  if (before.some((t) => !ids.has(t.id))) return "taskDeleted";
  return null;
}

/** Whether the song left before its end: its live position or duration unknown, or under 8 s left. */
function endedNaturally(song: MediaSnapshot, now: number): boolean {
  if (song.positionMs === null || song.durationMs === null) return true;
  const position = song.positionMs + (song.status === "playing" && song.positionAtMs !== null ? now - song.positionAtMs : 0);
  return song.durationMs - position < NEAR_END_MS;
}

export function mediaReaction(before: MediaSnapshot | null, after: MediaSnapshot | null, now: number): ReactionName | null {
  const was = before?.status === "playing";
  const is = after?.status === "playing";
  if (!was && is) return "musicOn";
  if (was && !is) return "musicOff";
  if (was && is && after!.title && (after!.title !== before!.title || after!.artist !== before!.artist)) {
    return endedNaturally(before!, now) ? "nextTrack" : "trackSkipped";
  }
  return null;
}

function completedFocusToday(history: readonly TimerSession[], today: string, startHour: number): number {
  let n = 0;
  for (const s of history) if (s.phase === "focus" && s.outcome === "completed" && dayKey(s.endedAt, startHour) === today) n++;
  return n;
}

export function goalReaction(
  before: readonly TimerSession[],
  after: readonly TimerSession[],
  goal: number,
  today: string,
  startHour: number,
): ReactionName | null {
  if (goal <= 0 || before.length === 0) return null;
  const was = completedFocusToday(before, today, startHour);
  const is = completedFocusToday(after, today, startHour);
  return was < goal && is >= goal ? "allTasksDone" : null;
}

/** Starts the cue watchers; gives one stop function. */
export function startCueWatchers(now: () => number = Date.now): () => void {
  const deleted = new Map<string, number>();
  const stops = [
    tasksStore.subscribe((state, previous) => {
      if (state.lists === previous.lists) return;
      const today = dayStore.getState().today;
      for (const [widgetId, list] of Object.entries(state.lists)) {
        const old = previous.lists[widgetId];
        if (old === undefined || old === list) continue;
        const reaction = taskListReaction(old, list, today, deleted, now());
        if (reaction) cueReaction(reaction, now());
      }
    }),
    mediaStore.subscribe((state, previous) => {
      if (state.snapshot === previous.snapshot || !isKindPresent(boardStore.getState(), "media")) return;
      const reaction = mediaReaction(previous.snapshot, state.snapshot, now());
      if (reaction) cueReaction(reaction, now());
    }),
    presenceStore.subscribe((state, previous) => {
      if (state.presence !== "active" || previous.presence === "active") return;
      cueReaction(previous.presence === "away" ? "wakeUp" : "perkUp", now());
    }),
    timerStore.subscribe((state, previous) => {
      if (state.history === previous.history) return;
      const { today, startHour } = dayStore.getState();
      const reaction = goalReaction(previous.history, state.history, state.settings.dailyGoal, today, startHour);
      if (reaction) cueReaction(reaction, now());
    }),
  ];
  return () => stops.forEach((stop) => stop());
}
