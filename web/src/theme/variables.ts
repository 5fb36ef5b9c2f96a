// From a panel style to the design tokens and data attributes on the document
// root, which are all the style sheets depend on.
import type { BoardWidget } from "../shared/types/board";
import type { Fill, PanelStyle, TextFont } from "../shared/types/appearance";
import { contrastText } from "./color";

export const FONT_STACKS: Record<TextFont, string> = {
  system: '"Segoe UI Variable Text", "Segoe UI Variable", "Segoe UI", system-ui, sans-serif',
  display: '"Segoe UI Variable Display", "Segoe UI Variable", "Segoe UI", system-ui, sans-serif',
  condensed: 'Bahnschrift, "Segoe UI Variable Text", "Segoe UI", sans-serif',
  serif: 'Georgia, Cambria, "Times New Roman", serif',
  mono: '"Cascadia Code", "Cascadia Mono", Consolas, monospace',
};

function atOpacity(color: string, opacity: number): string {
  if (opacity >= 1) return color;
  return `color-mix(in srgb, ${color} ${Math.round(opacity * 100)}%, transparent)`;
}

function backgroundFill(fill: Fill, opacity: number): string {
  if (fill.kind === "solid") return atOpacity(fill.color, opacity);
  return `linear-gradient(${fill.angle}deg, ${atOpacity(fill.from, opacity)}, ${atOpacity(fill.to, opacity)})`;
}

function solidOf(fill: Fill): string {
  return fill.kind === "solid" ? fill.color : `color-mix(in srgb, ${fill.from}, ${fill.to})`;
}

/** Token name → value for a panel style. */
export function panelThemeVariables(style: PanelStyle): Record<string, string> {
  const { colors, tiles, text } = style;
  return {
    "--panel-bg": backgroundFill(style.background, style.backgroundOpacity),
    "--panel-solid": solidOf(style.background),
    "--text": colors.text,
    "--text-2": colors.muted,
    "--on-text": contrastText(colors.text),
    "--panel-accent": colors.accent,
    "--on-panel-accent": contrastText(colors.accent),
    "--hue-tasks": colors.tasks,
    "--on-tasks": contrastText(colors.tasks),
    "--hue-notes": colors.notes,
    "--on-notes": contrastText(colors.notes),
    "--hue-timer": colors.timer,
    "--on-timer": contrastText(colors.timer),
    "--hue-media": colors.media,
    "--on-media": contrastText(colors.media),
    "--tile-color": tiles.color,
    "--tile-opacity": String(tiles.opacity),
    "--r-tile": `${tiles.radius}px`,
    "--tile-border-w": `${tiles.borderWidth}px`,
    "--tile-border": tiles.borderColor,
    "--tile-pad": `${tiles.padding}px`,
    "--tile-gap": `${tiles.gap}px`,
    "--font": FONT_STACKS[text.font] ?? FONT_STACKS.system,
    "--text-scale": String(text.scale),
  };
}

export interface PanelThemeAttributes {
  tile: string;
  hues: "kind" | "single";
  headers: string;
  albumTint: "on" | "off";
}

/** The data attributes of the document root for a panel style. */
export function panelThemeAttributes(style: PanelStyle): PanelThemeAttributes {
  return {
    tile: style.tiles.kind,
    hues: style.colors.perKind ? "kind" : "single",
    headers: (style.text.coloredHeaders ? "colored" : "muted") + (style.text.uppercaseHeaders ? " upper" : ""),
    albumTint: style.albumTint ? "on" : "off",
  };
}

/** A plug-in widget's own colour, as inline style of its tile; null when it has none. */
export function pluginHueStyle(style: PanelStyle, widget: BoardWidget): Record<string, string> | null {
  if (widget.kind !== "plugin" || !widget.pluginId || !style.colors.perKind) return null;
  const color = style.colors.plugins[widget.pluginId];
  if (!color) return null;
  return { "--hue": color, "--on-hue": contrastText(color) };
}

/** Writes the variables and attributes of a panel style onto an element (the document root). */
export function applyPanelTheme(root: HTMLElement, style: PanelStyle): void {
  for (const [name, value] of Object.entries(panelThemeVariables(style))) root.style.setProperty(name, value);
  const attrs = panelThemeAttributes(style);
  root.dataset.tile = attrs.tile;
  root.dataset.hues = attrs.hues;
  root.dataset.headers = attrs.headers;
  root.dataset.albumTint = attrs.albumTint;
}
