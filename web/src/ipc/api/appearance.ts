// Commands and events of the pill and panel styles and themes.
import type { Appearance, GaldrumMode, PanelStyle, PillStyle, Theme } from "../../shared/types/appearance";
import { callCommand, onEvent } from "../command";

export type StyleScope = "global" | "display";

export const appearanceApi = {
  get: () => callCommand<Appearance>("appearance_get"),
  setStyle: (style: PillStyle, scope: StyleScope) => callCommand<Appearance>("appearance_set_style", { style, scope }),
  setPanel: (panel: PanelStyle) => callCommand<unknown>("appearance_set_panel", { panel }),
  listThemes: () => callCommand<Theme[]>("appearance_list_themes"),
  saveTheme: (name: string, theme: Theme["theme"]) => callCommand<Theme>("appearance_save_theme", { name, theme }),
  deleteTheme: (id: string) => callCommand<null>("appearance_delete_theme", { id }),
  setGaldrum: (mode: GaldrumMode) => callCommand<Appearance>("appearance_set_galdrum", { mode }),
  clearDisplay: () => callCommand<Appearance>("appearance_clear_display"),
  onChanged: (callback: (appearance: Appearance) => void) => onEvent("shell://appearance-changed", callback),
};
