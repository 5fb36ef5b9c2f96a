// Theme functions, the panel theme hook and the shared style sheet.
export { relativeLuminance, contrastText } from "./color";
export {
  FONT_STACKS,
  panelThemeVariables,
  panelThemeAttributes,
  pluginHueStyle,
  applyPanelTheme,
  type PanelThemeAttributes,
} from "./variables";
export { usePanelTheme } from "./usePanelTheme";
