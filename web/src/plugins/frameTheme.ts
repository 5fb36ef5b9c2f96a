// The theme variables handed to plug-in frames: the panel's own variables as
// the page computes them, under the names frames know, with the plug-in's own
// colour as accent when the panel style gives it one.
import { contrastText } from "../theme";
import type { PanelStyle } from "../shared/types/appearance";

/** Frame variable → panel variable. */
export const FRAME_THEME_VARIABLES: ReadonlyArray<readonly [string, string]> = [
  ["--tobri-text", "--text"],
  ["--tobri-text-2", "--text-2"],
  ["--tobri-text-3", "--text-3"],
  ["--tobri-accent", "--panel-accent"],
  ["--tobri-on-accent", "--on-panel-accent"],
  ["--tobri-surface-1", "--surface-1"],
  ["--tobri-surface-2", "--surface-2"],
  ["--tobri-surface-3", "--surface-3"],
  ["--tobri-hairline", "--hairline"],
  ["--tobri-success", "--success"],
  ["--tobri-danger", "--danger"],
  ["--tobri-font", "--font"],
  ["--tobri-text-scale", "--text-scale"],
  ["--tobri-radius-sm", "--r-sm"],
  ["--tobri-radius-md", "--r-md"],
];

export function frameTheme(pluginId: string, style: PanelStyle | null, root: Element = document.documentElement): Record<string, string> {
  const computed = getComputedStyle(root);
  const theme: Record<string, string> = {};
  for (const [frameName, panelName] of FRAME_THEME_VARIABLES) {
    const value = computed.getPropertyValue(panelName).trim();
    if (value !== "") theme[frameName] = value;
  }
  const own = style?.colors.perKind ? style.colors.plugins[pluginId] : undefined;
  if (own) {
    theme["--tobri-accent"] = own;
    theme["--tobri-on-accent"] = contrastText(own);
  }
  return theme;
}
