import { describe, expect, it } from "vitest";
import { heldLabels, recordKey, type KeyLike } from "./shortcut";

const key = (k: string, code: string, mods: Partial<KeyLike> = {}): KeyLike => ({
  key: k,
  code,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...mods,
});

describe("recording a shortcut", () => {
  it.each([
    ["Shift then A", key("A", "KeyA", { shiftKey: true }), { kind: "save", accelerator: "Shift+KeyA" }],
    ["Ctrl+Alt+N", key("n", "KeyN", { ctrlKey: true, altKey: true }), { kind: "save", accelerator: "Control+Alt+KeyN" }],
    ["every modifier", key("x", "KeyX", { ctrlKey: true, altKey: true, shiftKey: true, metaKey: true }), { kind: "save", accelerator: "Control+Alt+Shift+Super+KeyX" }],
    ["a key alone", key("F9", "F9"), { kind: "save", accelerator: "F9" }],
    ["Escape", key("Escape", "Escape"), { kind: "cancel" }],
    ["Shift+Escape", key("Escape", "Escape", { shiftKey: true }), { kind: "cancel" }],
    ["Ctrl+Escape", key("Escape", "Escape", { ctrlKey: true }), { kind: "save", accelerator: "Control+Escape" }],
  ] as const)("%s", (_, event, step) => {
    expect(recordKey(event)).toEqual(step);
  });

  it("a modifier alone or a key without code only updates what is held", () => {
    expect(recordKey(key("Control", "ControlLeft", { ctrlKey: true }))).toEqual({
      kind: "held",
      held: { ctrl: true, alt: false, shift: false, meta: false },
    });
    expect(recordKey(key("Meta", "MetaRight", { metaKey: true })).kind).toBe("held");
    expect(recordKey(key("Unidentified", "", { altKey: true })).kind).toBe("held");
    expect(heldLabels({ ctrl: true, alt: true, shift: true, meta: true })).toEqual(["Ctrl", "Alt", "Shift", "Win"]);
  });
});
