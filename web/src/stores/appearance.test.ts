import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Appearance, PanelStyle, PillStyle } from "../shared/types/appearance";
import { createAppearanceStore, createPanelDraftStore, pillStyleInUse, PANEL_SAVE_DELAY_MS, PILL_SAVE_DELAY_MS } from "./appearance";
import { scriptedBackEnd, type ScriptedBackEnd } from "./backEnd.testing";

const pill = (width: number): PillStyle => ({
  width,
  height: 32,
  offsetY: 0,
  radiusTop: 0,
  radiusBottom: 14,
  shoulders: 10,
  fill: { kind: "solid", color: "#000000" },
  opacity: 1,
  border: { width: 0, color: "#3a3a3c" },
  shadow: { blur: 0, opacity: 0.5 },
  cutout: { shape: "none", size: 10, position: 0, color: "#0a0a0c", lens: true },
  face: { kind: "none", size: 18, spacing: 36, position: 0, roundness: 0.45, color: "#f5f5f7" },
});

const panel = { width: 680, radius: 26 } as unknown as PanelStyle;

const appearance = (style: PillStyle, display = "DISPLAY1", overridden = false): Appearance => ({
  layout: { pillWidth: style.width, pillHeight: 32, pillOffsetY: 0, panelWidth: 680, panelHeight: 360, windowWidth: 728, windowHeight: 384 },
  style,
  display: { id: display, label: display },
  overridden,
  panel,
  galdrum: "theme",
});

let backEnd: ScriptedBackEnd;
let store: ReturnType<typeof createAppearanceStore>;
const styleSaves = () => backEnd.commands().filter((c) => c.cmd === "appearance_set_style").map((c) => c.args);

beforeEach(async () => {
  vi.useFakeTimers();
  backEnd = scriptedBackEnd();
  backEnd.on("appearance_get", () => appearance(pill(210)));
  backEnd.on("appearance_set_style", (args) => appearance(args.style as PillStyle, "DISPLAY1", args.scope === "display"));
  store = createAppearanceStore();
  await store.getState().init();
});

afterEach(() => vi.useRealTimers());

describe("pill style edits", () => {
  it("save 250 ms after the last edit, for all displays unless this one has its own", async () => {
    store.getState().beginEdit();
    store.getState().edit(pill(220));
    await vi.advanceTimersByTimeAsync(200);
    store.getState().edit(pill(230));
    await vi.advanceTimersByTimeAsync(PILL_SAVE_DELAY_MS - 1);
    expect(styleSaves()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(styleSaves()).toEqual([{ style: pill(230), scope: "global" }]);
    expect(store.getState().current?.style.width).toBe(230);
  });

  it("sends nothing when the draft is back to the saved style", async () => {
    store.getState().beginEdit();
    store.getState().edit(pill(260));
    store.getState().edit(pill(210));
    await vi.advanceTimersByTimeAsync(1000);
    await store.getState().endEdit();
    expect(styleSaves()).toEqual([]);
    expect(store.getState().draft).toBeNull();
  });

  it("restarts the draft from the new display's style when the panel moves", async () => {
    store.getState().beginEdit();
    store.getState().edit(pill(300));
    backEnd.push("shell://appearance-changed", appearance(pill(180), "DISPLAY2", true));
    await vi.advanceTimersByTimeAsync(1000);
    expect(styleSaves()).toEqual([]);
    expect(store.getState().draft?.width).toBe(180);
  });

  it("a display of its own is switched on with the draft and off again", async () => {
    backEnd.on("appearance_clear_display", () => appearance(pill(210), "DISPLAY1", false));
    store.getState().beginEdit();
    store.getState().edit(pill(250));
    await store.getState().setSeparateDisplay(true);
    // the pending edit was saved first (globally), then the display got its own
    expect(styleSaves()).toEqual([
      { style: pill(250), scope: "global" },
      { style: pill(250), scope: "display" },
    ]);
    expect(store.getState().current?.overridden).toBe(true);
    await store.getState().setSeparateDisplay(false);
    expect(backEnd.commands().at(-1)?.cmd).toBe("appearance_clear_display");
    expect(store.getState().draft?.width).toBe(210);
  });

  it("shows the message of a failed save and keeps the draft", async () => {
    backEnd.on("appearance_set_style", () => {
      throw { kind: "invalidInput", message: "pill width must be between 120 and 420" };
    });
    store.getState().beginEdit();
    store.getState().edit(pill(999));
    await vi.advanceTimersByTimeAsync(PILL_SAVE_DELAY_MS);
    expect(store.getState().error).toBe("pill width must be between 120 and 420");
    expect(store.getState().draft?.width).toBe(999);
  });
});

describe("panel style edits", () => {
  it("save 300 ms after the last edit and then show the panel", async () => {
    backEnd.on("appearance_set_panel", () => null);
    backEnd.on("shell_peek", () => null);
    const drafts = createPanelDraftStore(store);
    drafts.getState().beginEdit();
    drafts.getState().edit({ ...panel, radius: 10 });
    await vi.advanceTimersByTimeAsync(PANEL_SAVE_DELAY_MS - 1);
    expect(backEnd.commands().map((c) => c.cmd)).not.toContain("appearance_set_panel");
    await vi.advanceTimersByTimeAsync(1);
    expect(backEnd.commands().slice(-2)).toEqual([
      { cmd: "appearance_set_panel", args: { panel: { ...panel, radius: 10 } } },
      { cmd: "shell_peek", args: {} },
    ]);
  });
});

describe("pillStyleInUse", () => {
  it.each([
    ["theme", "none", "none"],
    ["theme", "eyes", "eyes"],
    ["always", "none", "eyes"],
    ["never", "eyes", "none"],
    [undefined, "none", "eyes"],
  ] as const)("mode %s turns face %s into %s", (mode, face, shown) => {
    const style = pill(210);
    style.face.kind = face;
    const a = { ...appearance(style), galdrum: mode };
    expect(pillStyleInUse(a).face.kind).toBe(shown);
    expect(a.style.face.kind).toBe(face);
  });
});
