// The widget kit: context menu, progress ring, icon and confirm buttons, the
// size observer and the error boundary.
export { useContextMenu, MENU_AREA_ATTRIBUTE, type MenuEntry, type MenuItem, type ContextMenuHandle } from "./contextMenu";
export { placeMenu, type Box, type MenuPlacement } from "./menuPlacement";
export { ProgressRing, ringGeometry, type ProgressRingProps, type RingGeometry } from "./progressRing";
export { IconButton, type IconButtonProps } from "./iconButton";
export { ConfirmButton, CONFIRM_ARMED_MS, type ConfirmButtonProps } from "./confirmButton";
export { useElementSize, sameRoundedSize, type ElementSize } from "./useElementSize";
export { ErrorBoundary } from "./errorBoundary";
export { mountPage } from "./mountPage";
