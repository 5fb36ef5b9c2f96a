// Pill and panel styles and the resolved appearance of the current display.

export type Fill =
  | { kind: "solid"; color: string }
  | { kind: "gradient"; from: string; to: string; angle: number };

export type FaceKind = "none" | "eyes";
export type CutoutShape = "none" | "circle" | "pill";

export interface PillStyle {
  width: number;
  height: number;
  offsetY: number;
  radiusTop: number;
  radiusBottom: number;
  shoulders: number;
  fill: Fill;
  opacity: number;
  border: { width: number; color: string };
  shadow: { blur: number; opacity: number };
  cutout: { shape: CutoutShape; size: number; position: number; color: string; lens: boolean };
  face: {
    kind: FaceKind;
    size: number;
    spacing: number;
    position: number;
    roundness: number;
    color: string;
  };
}

export type TileKind = "tinted" | "solid" | "outline" | "none";
export type TextFont = "system" | "display" | "condensed" | "serif" | "mono";

export interface PanelColors {
  text: string;
  muted: string;
  accent: string;
  perKind: boolean;
  tasks: string;
  notes: string;
  timer: string;
  media: string;
  /** Plug-in id → colour. */
  plugins: Record<string, string>;
}

export interface TileStyle {
  kind: TileKind;
  color: string;
  opacity: number;
  radius: number;
  borderWidth: number;
  borderColor: string;
  padding: number;
  gap: number;
}

export interface TextStyle {
  font: TextFont;
  scale: number;
  uppercaseHeaders: boolean;
  coloredHeaders: boolean;
}

export interface PanelStyle {
  width: number;
  height: number;
  radius: number;
  background: Fill;
  backgroundOpacity: number;
  colors: PanelColors;
  tiles: TileStyle;
  text: TextStyle;
  albumTint: boolean;
}

export type GaldrumMode = "always" | "theme" | "never";

export interface AppearanceLayout {
  pillWidth: number;
  pillHeight: number;
  pillOffsetY: number;
  panelWidth: number;
  panelHeight: number;
  windowWidth: number;
  windowHeight: number;
}

/** The resolved appearance of the current display. */
export interface Appearance {
  layout: AppearanceLayout;
  style: PillStyle;
  display: { id: string; label: string } | null;
  overridden: boolean;
  panel: PanelStyle;
  galdrum?: GaldrumMode;
}

export interface Theme {
  id: string;
  name: string;
  theme: { pill: PillStyle; panel: PanelStyle };
  builtin: boolean;
}
