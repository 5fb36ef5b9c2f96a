// The built-in widget kinds (tasks, timer, notes, media) and the pinned widget page.
export { PinPage, pinnedWidgetId } from "./pin/PinPage";
export * from "./registry";
export type * from "./definition";
export { saveOnLeave } from "./leave";
export { PHASE_LABELS } from "./timer/timerText";
