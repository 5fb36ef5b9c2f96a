// Day keys: local calendar dates written YYYY-MM-DD, shifted by the user's
// day-start hour (0..6) so that a late night still counts as the day before.
// A key turns back into a date at 12:00 local time, so stepping whole days
// never lands on a neighbouring date across a daylight-saving change.

const DAY_KEY = /^(\d{4})-(\d{2})-(\d{2})$/;

function pad2(n: number): string {
  return n < 10 ? "0" + n : String(n);
}

function formatKey(date: Date): string {
  const year = String(date.getFullYear()).padStart(4, "0");
  return `${year}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

/** The date of a day key at 12:00 local time. */
export function dayKeyToDate(key: string): Date {
  const m = DAY_KEY.exec(key);
  if (!m) throw new RangeError(`not a day key: ${key}`);
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12, 0, 0, 0);
}

/** The day key of a moment; before the start hour it is still the previous date. */
export function dayKey(ms: number, startHour: number): string {
  const at = new Date(ms);
  if (at.getHours() < startHour) {
    return formatKey(new Date(at.getFullYear(), at.getMonth(), at.getDate() - 1, 12));
  }
  return formatKey(at);
}

/** The key n calendar days later (n may be negative). */
export function addDays(key: string, n: number): string {
  const date = dayKeyToDate(key);
  date.setDate(date.getDate() + n);
  return formatKey(date);
}

/** The local time, at the start hour, of the day after the day of now. */
export function nextDayStartMs(nowMs: number, startHour: number): number {
  const next = dayKeyToDate(addDays(dayKey(nowMs, startHour), 1));
  return new Date(next.getFullYear(), next.getMonth(), next.getDate(), startHour, 0, 0, 0).getTime();
}

/** The seven keys, Monday to Sunday, of the week that holds the day. */
export function weekOf(key: string): string[] {
  const sinceMonday = (dayKeyToDate(key).getDay() + 6) % 7;
  const monday = addDays(key, -sinceMonday);
  return Array.from({ length: 7 }, (_, i) => addDays(monday, i));
}

/** "Today", "Yesterday", "Tomorrow", else the locale's short weekday, day and month. */
export function dayLabel(key: string, today: string, locale?: string): string {
  if (key === today) return "Today";
  if (key === addDays(today, -1)) return "Yesterday";
  if (key === addDays(today, 1)) return "Tomorrow";
  return dayKeyToDate(key).toLocaleDateString(locale, { weekday: "short", day: "numeric", month: "short" });
}

/** The label of a day-start hour in the settings: "Midnight", "1 am" … "6 am". */
export function dayStartHourLabel(hour: number): string {
  return hour === 0 ? "Midnight" : `${hour} am`;
}
