// The full-screen break overlay: the phase, a large clock, a break suggestion
// and the break buttons. Nothing shows until a timer snapshot is known.
import { useEffect, useState } from "react";
import { onEvent, timerApi } from "../ipc";
import { useTimer, timerStore } from "../stores/timer";
import type { TimerSnapshot } from "../shared/types/timer";
import { clockText, redrawDelayMs, remainingMs } from "../shared/timerText";
import { breakView } from "./breakView";

/** The snapshot's remaining time, redrawn just after each whole second while it runs. */
export function useRemainingMs(snapshot: TimerSnapshot | null): number {
  const [now, setNow] = useState(() => Date.now());
  const remaining = remainingMs(snapshot, now);
  const running = snapshot?.status === "running";
  useEffect(() => {
    if (!running) return;
    const timer = setTimeout(() => setNow(Date.now()), redrawDelayMs(remaining));
    return () => clearTimeout(timer);
  }, [running, remaining, now]);
  useEffect(() => setNow(Date.now()), [snapshot]);
  return remaining;
}

const hideOverlay = () => timerApi.hideOverlay().catch((err) => console.error("hide overlay failed", err));

export function BreakOverlayPage() {
  const snapshot = useTimer((s) => s.snapshot);
  const settings = useTimer((s) => s.settings);
  const remaining = useRemainingMs(snapshot);
  const [busy, setBusy] = useState(false);
  if (!snapshot) return null;

  const view = breakView(snapshot, settings);

  /** Runs the commands one after the other; each answer replaces the snapshot. */
  const act = async (...steps: (() => Promise<TimerSnapshot>)[]) => {
    setBusy(true);
    try {
      for (const step of steps) timerStore.setState({ snapshot: await step() });
    } catch (err) {
      console.error("break overlay action failed", err);
    } finally {
      setBusy(false);
    }
  };

  return (
    <main className="break-overlay" aria-live="polite">
      <div className="break-phase">{view.phaseLine}</div>
      <div className="break-clock" role="timer">
        {clockText(view.focusDone ? view.breakMs : remaining)}
      </div>
      <p className="break-tip">{view.tip}</p>
      <div className="break-actions">
        <button type="button" onClick={() => void hideOverlay()}>
          Hide
        </button>
        {view.focusDone ? (
          <button type="button" disabled={busy} autoFocus onClick={() => void act(timerApi.next)}>
            Start break
          </button>
        ) : (
          <button type="button" disabled={busy} onClick={() => void act(() => timerApi.extend(60000))}>
            +1 min
          </button>
        )}
        <button
          type="button"
          disabled={busy}
          autoFocus={!view.focusDone}
          onClick={() => void (view.focusDone ? act(timerApi.next, timerApi.next) : act(timerApi.next))}
        >
          Skip break
        </button>
      </div>
    </main>
  );
}

/**
 * Start-up: follow the timer's changes, then read the snapshot and the
 * settings. A change that arrives before the read answers is the newer one.
 */
export async function startBreakOverlay(): Promise<() => void> {
  let heard = false;
  const off = await onEvent<TimerSnapshot>("timer://changed", (snapshot) => {
    heard = true;
    timerStore.setState({ snapshot });
  });
  const [snapshot, settings] = await Promise.allSettled([timerApi.get(), timerApi.getSettings()]);
  if (settings.status === "fulfilled") timerStore.setState({ settings: settings.value });
  if (snapshot.status === "fulfilled" && !heard) timerStore.setState({ snapshot: snapshot.value });
  return off;
}
