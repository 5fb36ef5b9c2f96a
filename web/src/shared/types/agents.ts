// The agents' settings, status and activity, as the back end writes them.
export type AccessLevel = "off" | "read" | "write";
export type AccessArea = "tasks" | "timer" | "stats" | "events";

export interface AgentAccess {
  tasks: AccessLevel;
  timer: AccessLevel;
  stats: AccessLevel;
  events: AccessLevel;
}

export interface AgentSettings {
  local: boolean;
  port: number;
  cloud: boolean;
  cloudSince: number | null;
  access: AgentAccess;
}

export type LocalState = "off" | "listening" | "error";
export type CloudState = "off" | "signedOut" | "connecting" | "connected" | "standby" | "offline" | "error";

export interface AgentStatus {
  local: LocalState;
  localError: string | null;
  localUrl: string | null;
  cloud: CloudState;
  cloudError: string | null;
  cloudUrl: string;
}

export type AgentSource = "local" | "cloud" | "queued";

export interface AgentActivity {
  /** Unix milliseconds. */
  at: number;
  source: AgentSource;
  agent: string;
  tool: string;
  summary: string;
  ok: boolean;
}
