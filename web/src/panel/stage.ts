// The stage's geometry: the one surface's target shape (open panel, popup
// frame, slim line or pill), the banner the back end lets clicks through, and
// the pill's look (radii, gradient colours, text tone).
import type { AppearanceLayout, Fill, PillStyle } from "../shared/types/appearance";
import { relativeLuminance } from "../theme";

export interface Shape {
  width: number;
  height: number;
  top: number;
  radiusTop: number;
  radiusBottom: number;
}

export interface StageInput {
  layout: AppearanceLayout;
  pill: PillStyle;
  panelRadius: number;
  expanded: boolean;
  slim: boolean;
  /** The popup on show (null when none); `actions` when it carries buttons. */
  popup: { actions: boolean } | null;
  /** The width the lyrics pill asks for, or null. */
  requestedPillWidth: number | null;
}

export interface Stage {
  target: Shape;
  pillWidth: number;
  widened: boolean;
  face: boolean;
  slimShown: boolean;
  popupShown: boolean;
  popupFrame: Shape;
  banner: { width: number; height: number } | null;
}

export function pillRadii(pill: PillStyle, pillHeight: number): [number, number] {
  return [Math.min(pill.radiusTop, pillHeight / 2), Math.min(pill.radiusBottom, pillHeight / 2)];
}

export function stageFor(input: StageInput): Stage {
  const { layout, pill, expanded } = input;
  const [rTop, rBottom] = pillRadii(pill, layout.pillHeight);
  const face = pill.face.kind !== "none";
  const slim = input.slim && !expanded;
  const popup = expanded ? null : input.popup;
  const slimShown = slim && !popup;
  const pillWidth =
    input.requestedPillWidth !== null && !expanded && !popup && !slimShown
      ? Math.min(layout.panelWidth, Math.max(layout.pillWidth, input.requestedPillWidth))
      : layout.pillWidth;
  const popupFrame: Shape = {
    width: Math.min(layout.panelWidth, Math.max(layout.pillWidth, 340)),
    height: (face ? layout.pillHeight : 6) + 40 + (popup?.actions ? 38 : 0),
    top: layout.pillOffsetY,
    radiusTop: rTop,
    radiusBottom: 20,
  };
  let target: Shape;
  if (expanded) {
    target = { width: layout.panelWidth, height: layout.panelHeight, top: 0, radiusTop: 0, radiusBottom: input.panelRadius };
  } else if (popup) {
    target = popupFrame;
  } else if (slimShown) {
    target = { width: layout.pillWidth * 0.6, height: 3, top: 0, radiusTop: 0, radiusBottom: 3 };
  } else {
    target = { width: pillWidth, height: layout.pillHeight, top: layout.pillOffsetY, radiusTop: rTop, radiusBottom: rBottom };
  }
  const banner =
    !expanded && popup?.actions ? { width: popupFrame.width, height: popupFrame.top + popupFrame.height } : null;
  return {
    target,
    pillWidth,
    widened: pillWidth !== layout.pillWidth,
    face,
    slimShown,
    popupShown: popup !== null,
    popupFrame,
    banner,
  };
}

const round2 = (v: number) => Math.round(v * 100) / 100;

/** The pill's cutout box inside the pill body, or null when none is drawn. */
export function cutoutBox(pill: PillStyle): { left: number; top: number; width: number; height: number } | null {
  if (pill.cutout.shape === "none" || pill.face.kind !== "none") return null;
  const h = Math.min(pill.cutout.size, pill.height - 4);
  const width = pill.cutout.shape === "circle" ? h : h * 2.4;
  const position = Math.max(-1, Math.min(1, pill.cutout.position));
  const left = pill.width / 2 - width / 2 + position * Math.max(0, pill.width / 2 - pill.height / 2 - width / 2);
  return { left: round2(left), top: round2((pill.height - h) / 2), width: round2(width), height: round2(h) };
}

function parseHex(color: string): [number, number, number] {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})/i.exec(color);
  if (!m) return [0, 0, 0];
  return [parseInt(m[1]!, 16), parseInt(m[2]!, 16), parseInt(m[3]!, 16)];
}

const hex = (channels: number[]) => "#" + channels.map((c) => c.toString(16).padStart(2, "0")).join("");

/** The colour of a fill at (x, y) of a w × h box. */
export function fillColorAt(fill: Fill, w: number, h: number, x: number, y: number): string {
  if (fill.kind === "solid") return fill.color;
  const a = (fill.angle * Math.PI) / 180;
  const dx = Math.sin(a);
  const dy = -Math.cos(a);
  const divisor = Math.abs(w * dx) + Math.abs(h * dy);
  const t = divisor === 0 ? 0 : Math.min(1, Math.max(0, ((x - w / 2) * dx + (y - h / 2) * dy) / divisor + 0.5));
  const from = parseHex(fill.from);
  const to = parseHex(fill.to);
  return hex(from.map((c, i) => Math.round(c + (to[i]! - c) * t)));
}

export function fillCss(fill: Fill): string {
  return fill.kind === "solid" ? fill.color : `linear-gradient(${fill.angle}deg, ${fill.from}, ${fill.to})`;
}

/** Whether the pill and popup layers switch to dark text. */
export function pillWantsDarkText(pill: PillStyle): boolean {
  const color = pill.fill.kind === "solid" ? pill.fill.color : pill.fill.from;
  try {
    return relativeLuminance(color.slice(0, 7)) * pill.opacity > 0.4;
  } catch {
    return false;
  }
}

/** The panel's edge colour: the background's solid colour or its gradient's start. */
export const edgeColor = (fill: Fill) => (fill.kind === "solid" ? fill.color : fill.from);
