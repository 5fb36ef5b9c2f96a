// The full-screen alarm overlay: every ringing full-screen alarm with its
// snooze, done and dismiss buttons; empty while none rings. Escape dismisses
// the first one, unless an action is already under way.
import { useEffect, useRef, type Ref } from "react";
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { ALARMS_CHANGED_EVENT, alarmsApi, onEvent } from "../ipc";
import type { RingingAlarm } from "../shared/types/alarms";
import { clockTime, snoozeChoices, startsText } from "../shared/snooze";

/** How often the when lines and the snooze choices follow the clock. */
export const NOW_PERIOD_MS = 15000;

interface OverlayState {
  alarms: RingingAlarm[];
  now: number;
  busy: boolean;
}

export const alarmOverlayStore = createStore<OverlayState>()(() => ({ alarms: [], now: Date.now(), busy: false }));

/** Reads the ringing list and keeps the full-screen alarms; a failure keeps the last list. */
export async function readAlarms(): Promise<void> {
  try {
    const ringing = await alarmsApi.ringing();
    alarmOverlayStore.setState({ alarms: ringing.filter((a) => a.fullScreen) });
  } catch (err) {
    console.error("reading alarms failed", err);
  }
}

/** Runs one action; every button waits for it. The list changes only through the changed event. */
export async function runAction(action: () => Promise<unknown>): Promise<void> {
  if (alarmOverlayStore.getState().busy) return;
  alarmOverlayStore.setState({ busy: true });
  try {
    await action();
  } catch (err) {
    console.error("alarm action failed", err);
  } finally {
    alarmOverlayStore.setState({ busy: false });
  }
}

/**
 * Start-up: the clock of `now`, the Escape key, the changes of the ringing
 * set, then the list (following the changes first, so none falls between).
 */
export async function startAlarmOverlay(): Promise<() => void> {
  const tick = setInterval(() => alarmOverlayStore.setState({ now: Date.now() }), NOW_PERIOD_MS);
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    const { alarms, busy } = alarmOverlayStore.getState();
    const first = alarms[0];
    if (!first || busy) return;
    event.preventDefault();
    void runAction(() => alarmsApi.dismiss(first.pluginId, first.key));
  };
  window.addEventListener("keydown", onKey);
  const stopLocal = () => {
    clearInterval(tick);
    window.removeEventListener("keydown", onKey);
  };
  let off: () => void;
  try {
    off = await onEvent(ALARMS_CHANGED_EVENT, () => void readAlarms());
  } catch (err) {
    stopLocal();
    throw err;
  }
  await readAlarms();
  return () => {
    off();
    stopLocal();
  };
}

export function AlarmOverlayPage() {
  const alarms = useStore(alarmOverlayStore, (s) => s.alarms);
  const now = useStore(alarmOverlayStore, (s) => s.now);
  const busy = useStore(alarmOverlayStore, (s) => s.busy);
  const firstDismiss = useRef<HTMLButtonElement>(null);
  const firstKey = alarms[0] ? `${alarms[0].pluginId}\n${alarms[0].key}` : null;

  // The first alarm's Dismiss takes the focus, again whenever another alarm moves up.
  useEffect(() => {
    firstDismiss.current?.focus();
  }, [firstKey]);
  // A button disabled while an action ran drops the focus; give it back.
  useEffect(() => {
    if (!busy && (document.activeElement === null || document.activeElement === document.body)) firstDismiss.current?.focus();
  }, [busy]);

  return (
    <main className="alarm-overlay" aria-live="assertive">
      {alarms.map((alarm, index) => (
        <AlarmSection
          key={`${alarm.pluginId}\n${alarm.key}`}
          alarm={alarm}
          now={now}
          busy={busy}
          dismissRef={index === 0 ? firstDismiss : undefined}
        />
      ))}
    </main>
  );
}

interface SectionProps {
  alarm: RingingAlarm;
  now: number;
  busy: boolean;
  dismissRef?: Ref<HTMLButtonElement>;
}

function AlarmSection({ alarm, now, busy, dismissRef }: SectionProps) {
  const { pluginId, key, startsAt } = alarm;
  const titleId = `alarm-title-${pluginId}-${key}`.replace(/[^A-Za-z0-9_-]/g, "_");
  return (
    <section className="alarm" role="alertdialog" aria-labelledby={titleId}>
      <div className="alarm-source">
        {startsAt === null ? `${alarm.pluginName} · ${clockTime(alarm.at)}` : alarm.pluginName}
      </div>
      <h1 id={titleId}>{alarm.title}</h1>
      {startsAt !== null && <div className="alarm-when">{startsText(now, startsAt)}</div>}
      {alarm.body && <p className="alarm-body">{alarm.body}</p>}
      <div className="alarm-snooze" role="group" aria-label="Snooze">
        <span>Snooze</span>
        {snoozeChoices(now, startsAt).map((choice) => (
          <button
            key={choice.label}
            type="button"
            disabled={busy}
            onClick={() => void runAction(() => alarmsApi.snooze(pluginId, key, choice.minutes))}
          >
            {choice.label}
          </button>
        ))}
      </div>
      <div className="alarm-actions">
        {alarm.completable && (
          <button type="button" disabled={busy} onClick={() => void runAction(() => alarmsApi.complete(pluginId, key))}>
            Mark done
          </button>
        )}
        <button
          ref={dismissRef}
          type="button"
          disabled={busy}
          onClick={() => void runAction(() => alarmsApi.dismiss(pluginId, key))}
        >
          Dismiss
        </button>
      </div>
    </section>
  );
}
