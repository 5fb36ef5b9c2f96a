// The board: grid, edit mode, pager, page dots and the expanded view.
export * from "./grid";
export { Grid } from "./Grid";
export { LAYOUT_SPRING } from "./motion";
export { Tile } from "./Tile";
export { Pager, PageDots, useShownPageCount } from "./Pager";
export { ExpandedView } from "./ExpandedView";
