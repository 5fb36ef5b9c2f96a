// The page command layer: callCommand, onEvent, cross-page sync and the command
// groups of each area.
export { callCommand, onEvent } from "./command";
export { IpcError, toIpcError, errorMessage, isIpcErrorOfKind, type IpcErrorKind } from "./ipcError";
export { announceSync, onSync, SYNC_EVENT } from "./sync";
export { shellApi } from "./api/shell";
export { appearanceApi, type StyleScope } from "./api/appearance";
export { widgetsApi, pinsApi } from "./api/widgets";
export { tasksApi } from "./api/tasks";
export { notesApi } from "./api/notes";
export { timerApi } from "./api/timer";
export { mediaApi } from "./api/media";
export { popupsApi } from "./api/popups";
export { settingsApi, openSettings } from "./api/settings";
export { statsApi } from "./api/stats";
export { alarmsApi, ALARMS_CHANGED_EVENT } from "./api/alarms";
export type { UnlistenFn } from "../platform";
export { pluginsApi } from "./api/plugins";
export { updateApi } from "./api/update";
export { agentsApi } from "./api/agents";
