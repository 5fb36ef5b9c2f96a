// Recording a shortcut: which modifiers are held, and the accelerator a key
// press makes (modifiers in the order Control, Alt, Shift, Super, then the code).

export interface Held {
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
}

export interface KeyLike {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta", "OS", "AltGraph", "Super", "Hyper"]);

export type RecordStep = { kind: "held"; held: Held } | { kind: "cancel" } | { kind: "save"; accelerator: string };

export function heldOf(e: KeyLike): Held {
  return { ctrl: e.ctrlKey, alt: e.altKey, shift: e.shiftKey, meta: e.metaKey };
}

/** What a key press does while recording. */
export function recordKey(e: KeyLike): RecordStep {
  const held = heldOf(e);
  if (e.key === "Escape" && !held.ctrl && !held.alt && !held.meta) return { kind: "cancel" };
  if (MODIFIER_KEYS.has(e.key) || !e.code) return { kind: "held", held };
  return { kind: "save", accelerator: acceleratorOf(held, e.code) };
}

export function acceleratorOf(held: Held, code: string): string {
  const parts: string[] = [];
  if (held.ctrl) parts.push("Control");
  if (held.alt) parts.push("Alt");
  if (held.shift) parts.push("Shift");
  if (held.meta) parts.push("Super");
  parts.push(code);
  return parts.join("+");
}

/** The held modifiers as the user reads them. */
export function heldLabels(held: Held): string[] {
  const out: string[] = [];
  if (held.ctrl) out.push("Ctrl");
  if (held.alt) out.push("Alt");
  if (held.shift) out.push("Shift");
  if (held.meta) out.push("Win");
  return out;
}
