// The spring the board's tiles move with when the layout changes: the tiles
// themselves (Tile) and the floating tile of a drag (Grid).
export const LAYOUT_SPRING = { type: "spring", stiffness: 420, damping: 36, mass: 0.9 } as const;
