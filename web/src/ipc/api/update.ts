// The app updater's commands and its status event.
import type { UpdateStatus } from "../../shared/types/update";
import { callCommand, onEvent } from "../command";

export const updateApi = {
  status: () => callCommand<UpdateStatus>("update_status"),
  check: () => callCommand<UpdateStatus>("update_check"),
  install: () => callCommand<UpdateStatus>("update_install"),
  onChanged: (callback: (status: UpdateStatus) => void) => onEvent("update://changed", callback),
};
