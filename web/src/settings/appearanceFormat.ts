// Colour input and the value formats of the appearance editors.

/** A typed colour as "#rrggbb", or null: one leading "#" optional, three digits doubled. */
export function parseColor(text: string): string | null {
  let t = text.trim();
  if (t.startsWith("#")) t = t.slice(1);
  t = t.toLowerCase();
  if (/^[0-9a-f]{6}$/.test(t)) return "#" + t;
  if (/^[0-9a-f]{3}$/.test(t)) return "#" + [...t].map((c) => c + c).join("");
  return null;
}

/** While typing, only a full six-digit colour applies. */
export function colorWhileTyping(text: string): string | null {
  const color = parseColor(text);
  return color !== null && /^#?[0-9a-fA-F]{6}$/.test(text.trim()) ? color : null;
}

export const px = (v: number) => `${v}px`;
export const percent = (v: number) => `${Math.round(v * 100)}%`;
export const degrees = (v: number) => `${v}°`;

export function horizontal(v: number): string {
  if (v === 0) return "Center";
  return `${Math.round(Math.abs(v) * 100)}% ${v < 0 ? "L" : "R"}`;
}

export function vertical(v: number): string {
  if (v === 0) return "Center";
  return `${Math.round(Math.abs(v) * 100)}% ${v < 0 ? "up" : "down"}`;
}

/** Field-by-field equality of two style values. */
export function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a as object);
  const kb = Object.keys(b as object);
  if (ka.length !== kb.length) return false;
  return ka.every((k) => sameValue((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

export const SWATCHES = [
  "#000000",
  "#1c1c1e",
  "#3a3a3c",
  "#8e8e93",
  "#ffffff",
  "#ff453a",
  "#ff9f0a",
  "#ffd60a",
  "#30d158",
  "#64d2ff",
  "#0a84ff",
  "#bf5af2",
] as const;
