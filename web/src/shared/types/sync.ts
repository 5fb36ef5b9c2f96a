// The payload of "sync://changed", by which pages tell each other about writes.

export type SyncArea = "board" | "plugins" | "timer" | "tasks" | "widget" | "popups";

export interface SyncPayload {
  area: SyncArea | (string & {});
  /** The sending window's label, or "host" when the back end sent it. */
  from: string;
  pluginId?: string;
  id?: string;
  preview?: boolean;
}
