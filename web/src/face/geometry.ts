// Where the galdrum's eyes sit on the pill and how each one is drawn: the eye
// boxes from the pill style, the flank offsets that move them to the pill's
// ends, the look and its perspective, and the lid polygon that clips an eye.
import type { EyeShape } from "./expressions";

export interface FaceStyle {
  size: number;
  spacing: number;
  position: number;
  roundness: number;
  color: string;
}

export interface EyeBox {
  /** Centre x of the eye in the pill. */
  cx: number;
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface EyesLayout {
  a: number;
  b: number;
  left: EyeBox;
  right: EyeBox;
  radius: number;
  color: string;
  /** The x moves that take each eye to its end of the pill while flanking. */
  flank: [number, number];
}

const round2 = (v: number) => Math.round(v * 100) / 100;
const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export const FLANK_SCALE = 0.75;

export function eyesLayout(W: number, H: number, face: FaceStyle): EyesLayout {
  const a = Math.min(face.size, H - 4);
  const b = 0.9 * a;
  const c = Math.min(face.spacing, Math.max(0, W - H - b));
  const top = (H - a) / 2 + clamp(face.position, -1, 1) * Math.max(0, (H - a) / 2 - 2);
  const box = (cx: number): EyeBox => ({
    cx: round2(cx),
    left: round2(cx - b / 2),
    top: round2(top),
    width: round2(b),
    height: round2(a),
  });
  const left = box(W / 2 - c / 2);
  const right = box(W / 2 + c / 2);
  const k = (H - FLANK_SCALE * a) / 2 + (FLANK_SCALE * b) / 2;
  return {
    a: round2(a),
    b: round2(b),
    left,
    right,
    radius: round2((clamp(face.roundness, 0, 1) * Math.min(b, a)) / 2),
    color: face.color,
    flank: [round2(k - left.cx), round2(W - k - right.cx)],
  };
}

export interface EyePose {
  x: number;
  y: number;
  scaleX: number;
  scaleY: number;
  clip: string;
}

/** One eye's pose: `side` 0 is the left eye, 1 the right. */
export function eyePose(layout: EyesLayout, side: 0 | 1, shape: EyeShape, look: number, flanking: boolean): EyePose {
  const l = clamp(look, -1, 1);
  const lookOffset = flanking ? 0 : l * layout.b * 0.5;
  const perspective = side === 1 ? 1 + 0.08 * l : 1 - 0.08 * l;
  const C = flanking ? FLANK_SCALE : 1;
  return {
    x: (flanking ? layout.flank[side] : 0) + lookOffset + shape.x * layout.b,
    y: shape.y * layout.a,
    scaleX: C * shape.w * perspective,
    scaleY: C * shape.h * perspective,
    clip: lidPolygon(shape, side),
  };
}

const pct = (v: number) => `${Math.round(v * 1000) / 10}%`;
const clamp01 = (v: number) => clamp(v, 0, 1);
const LOWER_XS = [1, 0.85, 0.68, 0.5, 0.32, 0.15, 0];

/**
 * The lid polygon in percent of the eye box. The outer corner is the eye's
 * side away from the middle (left for the left eye).
 */
export function lidPolygon(shape: EyeShape, side: 0 | 1): string {
  const outer = clamp01(shape.lidTop - 0.45 * shape.lidTilt);
  const inner = clamp01(shape.lidTop + 0.45 * shape.lidTilt);
  const [atLeft, atRight] = side === 0 ? [outer, inner] : [inner, outer];
  const points = [`0% ${pct(atLeft)}`, `100% ${pct(atRight)}`];
  for (const x of LOWER_XS) {
    const y = 1 - clamp01(shape.lidBottom * (1 - 0.55 * (2 * x - 1) ** 2));
    points.push(`${pct(x)} ${pct(y)}`);
  }
  return `polygon(${points.join(", ")})`;
}
