// The panel page: stage, panel frame and quit handling.
export { PanelPage } from "./PanelPage";
export { popupStore } from "./popups";
