// Whether a tile drag (edit mode or drag out) runs: no second drag starts and
// the pager turns no page meanwhile.
export const dragState = { running: false };
