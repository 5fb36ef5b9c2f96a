// The mood rule fed from the page's stores, evaluated again whenever one of
// them changes and when the excited moment ends.
import { useEffect, useMemo, useState } from "react";
import { splitForDay } from "../shared/taskLists";
import { isKindPresent, useBoard, useDay, useMedia, useTasks, useTimer } from "../stores";
import type { Mood } from "./expressions";
import { EXCITED_MS, finishWatcher, moodOf } from "./mood";
import { usePresence } from "./presence";

export function useFaceMood(): Mood {
  const timerPresent = useBoard((s) => isKindPresent(s, "timer"));
  const mediaPresent = useBoard((s) => isKindPresent(s, "media"));
  const firstTasks = useBoard((s) => s.widgets?.find((w) => w.kind === "tasks")?.id ?? null);
  const timer = useTimer((s) => s.snapshot);
  const mediaPlaying = useMedia((s) => s.snapshot?.status === "playing");
  const presence = usePresence((s) => s.presence);
  const today = useDay((s) => s.today);
  const list = useTasks((s) => (firstTasks ? s.lists[firstTasks] : undefined));
  const dayDone = useMemo(() => {
    if (!list) return false;
    const { open, done } = splitForDay(list, today);
    return open.length === 0 && done.length > 0;
  }, [list, today]);

  const watch = useMemo(() => finishWatcher(), []);
  const now = Date.now();
  const finishSeenAt = watch(timer, now);
  const [, setTick] = useState(0);
  useEffect(() => {
    if (finishSeenAt === null) return;
    const wait = finishSeenAt + EXCITED_MS - Date.now();
    if (wait <= 0) return;
    const timeout = setTimeout(() => setTick((n) => n + 1), wait + 10);
    return () => clearTimeout(timeout);
  }, [finishSeenAt]);

  return moodOf({ now, timerPresent, timer, finishSeenAt, mediaPresent, mediaPlaying, presence, dayDone });
}
