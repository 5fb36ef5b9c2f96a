// The plug-in records and answers of the plug-in commands, as the back end
// writes them.
export type Permission =
  | "network"
  | "notifications"
  | "clipboard:write"
  | "clipboard:read"
  | "location"
  | "location:precise"
  | "files"
  | "media:read"
  | "media:control"
  | "timer:read"
  | "timer:control"
  | "tasks:read"
  | "tasks:write"
  | "notes:read"
  | "notes:write"
  | "background"
  | "audio:play"
  | "alarms"
  | "peek";

export type GrantState = "granted" | "denied" | "ask";

export interface PluginManifest {
  id: string;
  name: string;
  version: string;
  apiVersion: number;
  minAppVersion?: string;
  publisher?: string;
  description?: string;
  icon?: string;
  widget: { entry: string; minSize: { w: number; h: number }; defaultSize: { w: number; h: number }; expanded: boolean; pill: boolean };
  permissions: Permission[];
  network?: { domains: string[] };
  [member: string]: unknown;
}

export type PluginSource = { kind: "folder"; path: string } | { kind: "marketplace"; path: string } | { kind: "bundled" };

export interface InstalledPlugin {
  id: string;
  manifest: PluginManifest;
  source: PluginSource;
  enabled: boolean;
  grants: { permission: Permission; state: GrantState }[];
  scopeGrants: { service: string; scope: string; state: GrantState; text: string | null; sensitive: boolean }[];
  blocked: string | null;
  installedAt: number;
  updatedAt: number;
}

export interface PluginPill {
  pluginId: string;
  text: string;
  icon: string | null;
  progress: number | null;
  expiresAt: number | null;
  updatedAt: number;
}

export interface PendingPluginUpdate {
  id: string;
  version: string;
  permissions: string[];
  domains: string[];
}

/** The folder answer of plugins_pick_folder. */
export interface PickedFolder {
  path: string;
  manifest: PluginManifest;
  installed: boolean;
}

export interface Confirmed {
  permissions: Permission[];
  domains: string[];
}

export interface PickedFile {
  handle: string;
  pluginId: string;
  path: string;
  name: string;
  size: number;
  pickedAt: number;
}

/** A marketplace entry as the details answer gives it (the page reads these members). */
export interface MarketEntry {
  id: string;
  name?: string;
  permissions?: Permission[];
  domains?: string[];
  [member: string]: unknown;
}
