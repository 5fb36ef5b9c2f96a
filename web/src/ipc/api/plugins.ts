// The plug-in commands, one function each, arguments by their keys. A
// command that a later part of the app brings answers "Command … not found"
// until then.
import type {
  Confirmed,
  GrantState,
  InstalledPlugin,
  MarketEntry,
  PendingPluginUpdate,
  Permission,
  PickedFile,
  PickedFolder,
  PluginPill,
} from "../../shared/types/plugins";
import { callCommand } from "../command";

export const pluginsApi = {
  list: () => callCommand<InstalledPlugin[]>("plugins_list"),
  settingsGet: (pluginId: string) => callCommand<Record<string, unknown>>("plugins_settings_get", { pluginId }),
  settingsSet: (pluginId: string, key: string, value: unknown) =>
    callCommand<Record<string, unknown>>("plugins_settings_set", { pluginId, key, value }),
  pills: () => callCommand<PluginPill[]>("plugins_pills"),
  frameOrigin: (pluginId: string) => callCommand<string>("plugins_frame_origin", { pluginId }),
  pickFolder: () => callCommand<PickedFolder | null>("plugins_pick_folder"),
  installFolder: (path: string, confirmed: Confirmed) =>
    callCommand<InstalledPlugin>("plugins_install_folder", { path, confirmed }),
  setGrant: (pluginId: string, permission: Permission, state: GrantState) =>
    callCommand<InstalledPlugin>("plugins_set_grant", { pluginId, permission, state }),
  setScopeGrant: (pluginId: string, service: string, scope: string, state: GrantState) =>
    callCommand<InstalledPlugin>("plugins_set_scope_grant", { pluginId, service, scope, state }),
  serviceReply: (pluginId: string, id: number, reply: { value?: unknown; error?: { kind?: string; message: string } | null }) =>
    callCommand<null>("plugins_service_reply", { pluginId, id, reply }),
  files: (pluginId: string) => callCommand<PickedFile[]>("plugins_files", { pluginId }),
  forgetFile: (pluginId: string, handle: string) => callCommand<null>("plugins_forget_file", { pluginId, handle }),
  storageUsed: (pluginId: string) => callCommand<number>("plugins_storage_used", { pluginId }),
  /** The page keeps the answer's `plugins` list. */
  marketCatalog: (query: string) => callCommand<{ plugins: MarketEntry[] }>("plugins_market_catalog", { query }),
  marketDetails: (pluginId: string) => callCommand<MarketEntry>("plugins_market_details", { pluginId }),
  installMarket: (pluginId: string, confirmed: Confirmed) =>
    callCommand<InstalledPlugin>("plugins_install_market", { pluginId, confirmed }),
  pendingUpdates: () => callCommand<PendingPluginUpdate[]>("plugins_pending_updates"),
  applyUpdate: (pluginId: string) => callCommand<InstalledPlugin>("plugins_apply_update", { pluginId }),
  checkUpdates: () => callCommand<null>("plugins_check_updates"),
  watchPower: (active: boolean) => callCommand<null>("plugins_watch_power", { active }),
  reload: (pluginId: string) => callCommand<InstalledPlugin>("plugins_reload", { pluginId }),
  setEnabled: (pluginId: string, enabled: boolean) =>
    callCommand<InstalledPlugin>("plugins_set_enabled", { pluginId, enabled }),
  uninstall: (pluginId: string) => callCommand<null>("plugins_uninstall", { pluginId }),
  call: (pluginId: string, widgetId: string | null, call: unknown) =>
    callCommand<unknown>("plugins_call", { pluginId, widgetId, call }),
  getDeveloperMode: () => callCommand<boolean>("plugins_get_developer_mode"),
  setDeveloperMode: (enabled: boolean) => callCommand<null>("plugins_set_developer_mode", { enabled }),
};
