// Ringing plug-in alarms as the alarm overlay and the panel show them: the
// snooze choices and the texts of an alarm's times (the commands and the
// changed event are `alarmsApi` and `ALARMS_CHANGED_EVENT` of the command layer).

export interface SnoozeChoice {
  label: string;
  minutes: number;
}

const FIXED_MINUTES = [5, 10, 15] as const;
const MINUTE_MS = 60000;

const fixedChoices = (): SnoozeChoice[] => FIXED_MINUTES.map((m) => ({ label: `${m} min`, minutes: m }));

/**
 * 5, 10 and 15 minutes; for an event that starts within the hour, those that
 * end at least a minute before it starts, then "Until it starts".
 */
export function snoozeChoices(now: number, startsAt: number | null): SnoozeChoice[] {
  if (startsAt === null) return fixedChoices();
  const until = Math.floor((startsAt - now) / MINUTE_MS);
  if (until < 1 || until > 60) return fixedChoices();
  return [
    ...FIXED_MINUTES.filter((m) => m <= until - 1).map((m) => ({ label: `${m} min`, minutes: m })),
    { label: "Until it starts", minutes: until },
  ];
}

/** "45 min", "2 h", "1 h 30 min". */
export function formatMinutes(m: number): string {
  if (m < 60) return `${m} min`;
  const h = Math.floor(m / 60);
  const r = m % 60;
  return r === 0 ? `${h} h` : `${h} h ${r} min`;
}

/** A local time with the hour as a number and two-digit minutes. */
export function clockTime(at: number, locale?: string): string {
  return new Date(at).toLocaleTimeString(locale, { hour: "numeric", minute: "2-digit" });
}

function sameDay(a: number, b: number): boolean {
  const x = new Date(a);
  const y = new Date(b);
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
}

/** When an event starts, seen from `now`: "Starts 9:30 AM · in 12 min", "Started 3 min ago · 9:30 AM", … */
export function startsText(now: number, startsAt: number, locale?: string): string {
  const d = Math.round((startsAt - now) / MINUTE_MS);
  let time = clockTime(startsAt, locale);
  if (!sameDay(now, startsAt)) time = `${new Date(startsAt).toLocaleDateString(locale, { weekday: "short" })} ${time}`;
  if (d === 0) return `Starting now · ${time}`;
  if (d < 0) return `Started ${formatMinutes(-d)} ago · ${time}`;
  return `Starts ${time} · in ${formatMinutes(d)}`;
}
