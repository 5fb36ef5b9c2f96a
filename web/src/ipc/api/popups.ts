// Popup preference commands.
import type { PopupPrefs } from "../../shared/types/shell";
import { callCommand } from "../command";

export const popupsApi = {
  get: () => callCommand<PopupPrefs>("shell_get_popups"),
  set: (popups: PopupPrefs) => callCommand<PopupPrefs>("shell_set_popups", { popups }),
};
