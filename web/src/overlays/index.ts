// The break and alarm overlay pages.
export { BreakOverlayPage } from "./BreakOverlayPage";
export { AlarmOverlayPage } from "./AlarmOverlayPage";
