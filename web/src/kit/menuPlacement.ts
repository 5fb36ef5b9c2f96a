// Where a context menu opens: beside the point it was asked at, flipped to the
// left or upwards when it would not fit, and kept 8 px inside its area.

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface MenuPlacement {
  left: number;
  top: number;
  maxHeight: number;
  /** The corner the menu grows from, as a CSS transform origin. */
  transformOrigin: string;
}

const MARGIN = 8;

const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(value, high));

export function placeMenu(
  at: { x: number; y: number },
  size: { width: number; height: number },
  area: Box,
): MenuPlacement {
  const maxHeight = area.bottom - area.top - 2 * MARGIN;
  const height = Math.min(size.height, maxHeight);
  const width = size.width;
  const openLeft = at.x + width + MARGIN > area.right;
  const openUp = at.y + height + MARGIN > area.bottom;
  const left = clamp(openLeft ? at.x - width : at.x, area.left + MARGIN, area.right - width - MARGIN);
  const top = clamp(openUp ? at.y - height : at.y, area.top + MARGIN, area.bottom - height - MARGIN);
  return {
    left,
    top,
    maxHeight,
    transformOrigin: `${openUp ? "bottom" : "top"} ${openLeft ? "right" : "left"}`,
  };
}
