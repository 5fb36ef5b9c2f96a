// alarmPromptStore: the plug-in alarms that ring inside the panel (those not
// asking for the full screen), the clock of their relative texts, and the
// one answer that may run at a time. Also the urgent popup they raise while
// the panel is collapsed.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { BellRing } from "lucide-react";
import { ALARMS_CHANGED_EVENT, alarmsApi, onEvent } from "../ipc";
import type { RingingAlarm } from "../shared/types/alarms";
import { clockTime, snoozeChoices, startsText } from "../shared/snooze";
import type { Popup } from "./popups";

export const ALARM_CLOCK_MS = 15000;

export interface AlarmPromptState {
  alarms: RingingAlarm[];
  now: number;
  busy: boolean;
  answer(run: () => Promise<unknown>): Promise<void>;
  read(): Promise<void>;
}

export function createAlarmPromptStore() {
  return createStore<AlarmPromptState>()((set, get) => ({
    alarms: [],
    now: Date.now(),
    busy: false,

    async answer(run) {
      if (get().busy) return;
      set({ busy: true });
      try {
        await run();
      } catch (err) {
        console.error("alarm action failed", err);
      } finally {
        set({ busy: false });
      }
    },

    async read() {
      try {
        const alarms = (await alarmsApi.ringing()).filter((a) => !a.fullScreen);
        set({ alarms, now: Date.now() });
      } catch (err) {
        console.error("reading alarms failed", err);
      }
    },
  }));
}

export const alarmPromptStore = createAlarmPromptStore();

export function useAlarmPrompts<T>(selector: (state: AlarmPromptState) => T): T {
  return useStore(alarmPromptStore, selector);
}

/** Reads the ringing alarms now and on every change; ticks `now` while one rings. */
export async function startAlarmWatcher(store = alarmPromptStore): Promise<() => void> {
  let clock: ReturnType<typeof setInterval> | null = null;
  const follow = store.subscribe((state) => {
    if (state.alarms.length > 0 && clock === null) {
      clock = setInterval(() => store.setState({ now: Date.now() }), ALARM_CLOCK_MS);
    } else if (state.alarms.length === 0 && clock !== null) {
      clearInterval(clock);
      clock = null;
    }
  });
  const read = () => void store.getState().read();
  read();
  let off: () => void;
  try {
    off = await onEvent(ALARMS_CHANGED_EVENT, read);
  } catch (err) {
    follow();
    throw err;
  }
  return () => {
    off();
    follow();
    if (clock !== null) clearInterval(clock);
  };
}

export const alarmActions = (alarm: RingingAlarm) => ({
  snooze: (minutes: number) => alarmsApi.snooze(alarm.pluginId, alarm.key, minutes),
  complete: () => alarmsApi.complete(alarm.pluginId, alarm.key),
  dismiss: () => alarmsApi.dismiss(alarm.pluginId, alarm.key),
});

/** The urgent popup of the ringing alarms while the panel is collapsed (null when none rings). */
export function alarmPopup(
  alarms: readonly RingingAlarm[],
  now: number,
  answer: (run: () => Promise<unknown>) => void,
): Popup | null {
  const first = alarms[0];
  if (!first) return null;
  const more = alarms.length - 1;
  const act = alarmActions(first);
  const choice = snoozeChoices(now, first.startsAt)[0];
  const actions: Popup["actions"] = [];
  if (choice) actions.push({ label: "Snooze " + choice.label.toLowerCase(), run: () => answer(() => act.snooze(choice.minutes)) });
  if (first.completable) actions.push({ label: "Mark done", run: () => answer(act.complete) });
  actions.push({ label: "Dismiss", run: () => answer(act.dismiss), primary: true });
  return {
    key: "alarm:" + first.pluginId + "/" + first.key,
    source: "plugins",
    Icon: BellRing,
    urgent: true,
    title: first.title + (more > 0 ? " + " + `${more} more` : ""),
    detail: first.startsAt === null ? first.body || clockTime(first.at) : startsText(now, first.startsAt),
    from: first.pluginName,
    actions,
    seq: 0,
  };
}

/** What the popup place shows: nothing while expanded, else the ringing alarm's popup, else the store's. */
export function shownPopup(expanded: boolean, alarm: Popup | null, current: Popup | null): Popup | null {
  if (expanded) return null;
  return alarm ?? current;
}
