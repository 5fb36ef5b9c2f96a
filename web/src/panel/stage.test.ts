import { describe, expect, it } from "vitest";
import type { AppearanceLayout, PillStyle } from "../shared/types/appearance";
import { cutoutBox, fillColorAt, pillWantsDarkText, stageFor, type StageInput } from "./stage";

const layout: AppearanceLayout = {
  pillWidth: 200,
  pillHeight: 32,
  pillOffsetY: 6,
  panelWidth: 760,
  panelHeight: 440,
  windowWidth: 800,
  windowHeight: 480,
};
const pill = {
  width: 200,
  height: 32,
  offsetY: 6,
  radiusTop: 40,
  radiusBottom: 10,
  shoulders: 0,
  fill: { kind: "solid", color: "#000000" },
  opacity: 1,
  border: { width: 0, color: "#000000" },
  shadow: { blur: 0, opacity: 0 },
  cutout: { shape: "none", size: 10, position: 0, color: "#000000", lens: false },
  face: { kind: "none", size: 8, spacing: 8, position: 0, roundness: 1, color: "#ffffff" },
} as PillStyle;

const input = (extra: Partial<StageInput> = {}): StageInput => ({
  layout,
  pill,
  panelRadius: 22,
  expanded: false,
  slim: false,
  popup: null,
  requestedPillWidth: null,
  ...extra,
});

describe("stage shapes", () => {
  it.each([
    ["the pill, radii capped at half its height", {}, { width: 200, height: 32, top: 6, radiusTop: 16, radiusBottom: 10 }],
    ["the open panel", { expanded: true, slim: true }, { width: 760, height: 440, top: 0, radiusTop: 0, radiusBottom: 22 }],
    ["the slim line", { slim: true }, { width: 120, height: 3, top: 0, radiusTop: 0, radiusBottom: 3 }],
    ["a popup with actions", { slim: true, popup: { actions: true } }, { width: 340, height: 84, top: 6, radiusTop: 16, radiusBottom: 20 }],
    ["a widened pill", { requestedPillWidth: 900 }, { width: 760, height: 32, top: 6, radiusTop: 16, radiusBottom: 10 }],
  ])("%s", (_name, extra, target) => expect(stageFor(input(extra)).target).toEqual(target));

  it("reports a banner only for a popup with actions while collapsed", () => {
    expect(stageFor(input({ popup: { actions: true } })).banner).toEqual({ width: 340, height: 6 + 84 });
    expect(stageFor(input({ popup: { actions: false } })).banner).toBeNull();
    expect(stageFor(input({ popup: { actions: true }, expanded: true })).banner).toBeNull();
  });

  it("places the cutout and colours gradients", () => {
    const cut = { ...pill, cutout: { ...pill.cutout, shape: "pill" as const, size: 40, position: 1 } };
    // centred at 66.4, moved right by 100 − 16 − 33.6
    expect(cutoutBox(cut)).toEqual({ left: 116.8, top: 2, width: 67.2, height: 28 });
    const gradient = { kind: "gradient" as const, from: "#000000", to: "#ffffff", angle: 90 };
    expect([fillColorAt(gradient, 100, 20, 0, 0), fillColorAt(gradient, 100, 20, 100, 0)]).toEqual(["#000000", "#ffffff"]);
    expect(pillWantsDarkText({ ...pill, fill: { kind: "solid", color: "#ffffff" }, opacity: 0.5 })).toBe(true);
    expect(pillWantsDarkText({ ...pill, fill: { kind: "solid", color: "#ffffff" }, opacity: 0.3 })).toBe(false);
  });
});
