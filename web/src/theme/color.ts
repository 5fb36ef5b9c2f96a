// Colour rules of the themes: WCAG 2 relative luminance and the text colour
// (black or white) that contrasts best with a fill.

const HEX_COLOR = /^#([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$/;

function channel(value: number): number {
  const c = value / 255;
  return c <= 0.03928 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
}

/** Relative luminance of a "#rrggbb" colour, 0 (black) to 1 (white). */
export function relativeLuminance(color: string): number {
  const m = HEX_COLOR.exec(color);
  if (!m) throw new RangeError(`not a #rrggbb colour: ${color}`);
  const [r, g, b] = [m[1], m[2], m[3]].map((h) => channel(parseInt(h, 16)));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** "#000000" when black contrasts at least as well as white, else "#ffffff". */
export function contrastText(color: string): "#000000" | "#ffffff" {
  const l = relativeLuminance(color);
  return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? "#000000" : "#ffffff";
}
