import { describe, expect, it } from "vitest";
import type { BoardWidget } from "../shared/types/board";
import type { PanelStyle } from "../shared/types/appearance";
import { contrastText, relativeLuminance } from "./color";
import { panelThemeAttributes, panelThemeVariables, pluginHueStyle } from "./variables";

const defaultPanel: PanelStyle = {
  width: 680,
  height: 360,
  radius: 26,
  background: { kind: "solid", color: "#000000" },
  backgroundOpacity: 1,
  colors: {
    text: "#f5f5f7",
    muted: "#9e9ea3",
    accent: "#8ab4ff",
    perKind: true,
    tasks: "#4ade80",
    notes: "#facc15",
    timer: "#fb923c",
    media: "#f472b6",
    plugins: {},
  },
  tiles: { kind: "tinted", color: "#0b0b0d", opacity: 1, radius: 22, borderWidth: 0, borderColor: "#2c2c2e", padding: 15, gap: 8 },
  text: { font: "system", scale: 1, uppercaseHeaders: false, coloredHeaders: true },
  albumTint: true,
};

const panel = (change: (p: PanelStyle) => void): PanelStyle => {
  const copy = structuredClone(defaultPanel);
  change(copy);
  return copy;
};

describe("colour rules", () => {
  it.each([
    ["#000000", 0],
    ["#ffffff", 1],
    ["#FF0000", 0.2126],
    ["#808080", 0.2158605],
  ])("relativeLuminance(%s) is %f", (color, l) => {
    expect(relativeLuminance(color)).toBeCloseTo(l, 6);
  });

  it.each([
    ["#ffffff", "#000000"],
    ["#000000", "#ffffff"],
    ["#8ab4ff", "#000000"],
    ["#0000ff", "#ffffff"],
    ["#fb923c", "#000000"],
    // mid greys either side of the switch: 4.69 against 4.48 for black, then 4.24 against 4.95
    ["#777777", "#000000"],
    ["#707070", "#ffffff"],
  ])("contrastText(%s) is %s", (color, text) => {
    expect(contrastText(color)).toBe(text);
  });

  it("refuses what is not #rrggbb", () => {
    expect(() => relativeLuminance("red")).toThrow(RangeError);
    expect(() => relativeLuminance("#fff")).toThrow(RangeError);
  });
});

describe("panelThemeVariables", () => {
  it("maps the default style onto the default tokens", () => {
    expect(panelThemeVariables(defaultPanel)).toEqual({
      "--panel-bg": "#000000",
      "--panel-solid": "#000000",
      "--text": "#f5f5f7",
      "--text-2": "#9e9ea3",
      "--on-text": "#000000",
      "--panel-accent": "#8ab4ff",
      "--on-panel-accent": "#000000",
      "--hue-tasks": "#4ade80",
      "--on-tasks": "#000000",
      "--hue-notes": "#facc15",
      "--on-notes": "#000000",
      "--hue-timer": "#fb923c",
      "--on-timer": "#000000",
      "--hue-media": "#f472b6",
      "--on-media": "#000000",
      "--tile-color": "#0b0b0d",
      "--tile-opacity": "1",
      "--r-tile": "22px",
      "--tile-border-w": "0px",
      "--tile-border": "#2c2c2e",
      "--tile-pad": "15px",
      "--tile-gap": "8px",
      "--font": '"Segoe UI Variable Text", "Segoe UI Variable", "Segoe UI", system-ui, sans-serif',
      "--text-scale": "1",
    });
  });

  it.each([
    [{ kind: "solid", color: "#202830" }, 0.5, "color-mix(in srgb, #202830 50%, transparent)", "#202830"],
    [{ kind: "solid", color: "#202830" }, 0.333, "color-mix(in srgb, #202830 33%, transparent)", "#202830"],
    [
      { kind: "gradient", from: "#101010", to: "#303050", angle: 135 },
      1,
      "linear-gradient(135deg, #101010, #303050)",
      "color-mix(in srgb, #101010, #303050)",
    ],
    [
      { kind: "gradient", from: "#101010", to: "#303050", angle: 90 },
      0.8,
      "linear-gradient(90deg, color-mix(in srgb, #101010 80%, transparent), color-mix(in srgb, #303050 80%, transparent))",
      "color-mix(in srgb, #101010, #303050)",
    ],
  ] as const)("background %j at %f", (background, opacity, bg, solid) => {
    const vars = panelThemeVariables(
      panel((p) => {
        p.background = { ...background };
        p.backgroundOpacity = opacity;
      }),
    );
    expect(vars["--panel-bg"]).toBe(bg);
    expect(vars["--panel-solid"]).toBe(solid);
  });

  it("derives the text on each colour from its contrast, and fonts and sizes from the style", () => {
    const vars = panelThemeVariables(
      panel((p) => {
        p.colors.text = "#1c1c1e";
        p.colors.accent = "#1d4ed8";
        p.colors.timer = "#ffe08a";
        p.tiles = { ...p.tiles, opacity: 0.35, radius: 8, borderWidth: 2, padding: 10, gap: 4 };
        p.text = { ...p.text, font: "mono", scale: 1.25 };
      }),
    );
    expect(vars).toMatchObject({
      "--on-text": "#ffffff",
      "--on-panel-accent": "#ffffff",
      "--on-timer": "#000000",
      "--tile-opacity": "0.35",
      "--r-tile": "8px",
      "--tile-border-w": "2px",
      "--tile-pad": "10px",
      "--tile-gap": "4px",
      "--font": '"Cascadia Code", "Cascadia Mono", Consolas, monospace',
      "--text-scale": "1.25",
    });
  });
});

describe("panelThemeAttributes", () => {
  it.each([
    [(p: PanelStyle) => p, { tile: "tinted", hues: "kind", headers: "colored", albumTint: "on" }],
    [
      (p: PanelStyle) => {
        p.tiles.kind = "outline";
        p.colors.perKind = false;
        p.text.coloredHeaders = false;
        p.text.uppercaseHeaders = true;
        p.albumTint = false;
        return p;
      },
      { tile: "outline", hues: "single", headers: "muted upper", albumTint: "off" },
    ],
  ])("case %#", (change, attrs) => {
    expect(panelThemeAttributes(change(structuredClone(defaultPanel)))).toEqual(attrs);
  });
});

describe("pluginHueStyle", () => {
  const widget = (kind: BoardWidget["kind"], pluginId: string | null): BoardWidget => ({
    id: "w",
    kind,
    pluginId,
    page: 0,
    col: 0,
    row: 0,
    w: 2,
    h: 2,
    createdAt: 0,
    updatedAt: 0,
  });
  const withColour = panel((p) => (p.colors.plugins = { "acme.clock": "#123456" }));

  it("gives a plug-in tile its own colour with readable text", () => {
    expect(pluginHueStyle(withColour, widget("plugin", "acme.clock"))).toEqual({ "--hue": "#123456", "--on-hue": "#ffffff" });
  });

  it.each([
    ["per-kind colours off", panel((p) => { p.colors.perKind = false; p.colors.plugins = { "acme.clock": "#123456" }; }), widget("plugin", "acme.clock")],
    ["no colour for the plug-in", withColour, widget("plugin", "other.thing")],
    ["a built-in kind", withColour, widget("tasks", null)],
  ])("gives nothing with %s", (_case, style, w) => {
    expect(pluginHueStyle(style, w)).toBeNull();
  });
});
