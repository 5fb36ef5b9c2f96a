// The texts and snooze choices of a ringing alarm: how long until (or since)
// the event it announces, and for how long it can be snoozed.

export interface SnoozeChoice {
  label: string;
  minutes: number;
}

const FIXED = [5, 10, 15];

export function formatMinutes(m: number): string {
  if (m < 60) return `${m} min`;
  const h = Math.floor(m / 60);
  const r = m % 60;
  return r === 0 ? `${h} h` : `${h} h ${r} min`;
}

export function snoozeChoices(now: number, startsAt: number | null): SnoozeChoice[] {
  const fixed = (list: number[]) => list.map((minutes) => ({ label: `${minutes} min`, minutes }));
  if (startsAt === null) return fixed(FIXED);
  const i = Math.floor((startsAt - now) / 60000);
  if (i < 1 || i > 60) return fixed(FIXED);
  return [...fixed(FIXED.filter((m) => m <= i - 1)), { label: "Until it starts", minutes: i }];
}

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

/** A time as the hour and two-digit minutes. */
export function clockTime(ms: number, locale?: string): string {
  return new Date(ms).toLocaleTimeString(locale, { hour: "numeric", minute: "2-digit" });
}

export function startsText(now: number, startsAt: number, locale?: string): string {
  const d = Math.round((startsAt - now) / 60000);
  const at = new Date(startsAt);
  let time = clockTime(startsAt, locale);
  if (!sameDay(at, new Date(now))) time = at.toLocaleDateString(locale, { weekday: "short" }) + " " + time;
  if (d === 0) return "Starting now · " + time;
  if (d < 0) return "Started " + formatMinutes(-d) + " ago · " + time;
  return "Starts " + time + " · in " + formatMinutes(d);
}
