// What the AI agents page shows, worked out from the settings, the status and
// the activity: the token as shown, the address, the set-up snippets, the
// rows' descriptions and the activity list.
import type {
  AccessArea,
  AccessLevel,
  AgentActivity,
  AgentSettings,
  AgentStatus,
  CloudState,
} from "../shared/types/agents";

export const ACTIVITY_KEPT = 50;
export const LOWEST_PORT = 1024;
export const HIGHEST_PORT = 65535;
const PORT_DIGITS = 5;
const SHORT_TOKEN = 7;

/** The relay's public MCP connector address, until the status names one. */
export const DEFAULT_CONNECTOR_URL = "https://api.tobri-galdrum.app/mcp";

export interface AccessRow {
  area: AccessArea;
  title: string;
  desc: string;
  /** The label of the write choice; none where agents may only read. */
  write: string | null;
}

export const ACCESS_ROWS: readonly AccessRow[] = [
  { area: "tasks", title: "Tasks", desc: "List, add, tick off, rename, move and delete tasks.", write: "Change" },
  { area: "timer", title: "Focus timer", desc: "See it, and start, pause or stop sessions.", write: "Control" },
  { area: "stats", title: "Stats", desc: "Focus minutes, pomodoros and tasks done per day.", write: null },
  { area: "events", title: "Events", desc: "Needs the Events plugin.", write: "Change" },
];

export function accessOptions(row: AccessRow): { value: AccessLevel; label: string }[] {
  const options: { value: AccessLevel; label: string }[] = [
    { value: "off", label: "Off" },
    { value: "read", label: "See" },
  ];
  if (row.write !== null) options.push({ value: "write", label: row.write });
  return options;
}

export function withAccess(settings: AgentSettings, area: AccessArea, level: AccessLevel): AgentSettings {
  return { ...settings, access: { ...settings.access, [area]: level } };
}

/** The token as the page shows it: shortened unless shown, "…" while unknown. */
export function tokenShown(token: string | null, shown: boolean): string {
  if (token === null) return "…";
  if (shown) return token;
  return token.slice(0, SHORT_TOKEN) + "…";
}

/** The local server's address: the one it listens on, or the one the stored port gives. */
export function localAddress(status: AgentStatus | null, port: number): string {
  return status?.localUrl || `http://127.0.0.1:${port}/mcp`;
}

export function localDescription(status: AgentStatus | null, port: number): string {
  if (status?.local === "error") return status.localError || "Couldn't start.";
  if (status?.local === "listening") return `Listening on ${localAddress(status, port)}`;
  return "An MCP server on 127.0.0.1 while the app runs.";
}

/** What the port field keeps of what is typed: digits only, at most five. */
export function portInput(text: string): string {
  return text.replace(/[^0-9]/g, "").slice(0, PORT_DIGITS);
}

/** The port to save from the field's text, or null when the stored port goes back in. */
export function portToSave(text: string, stored: number): number | null {
  if (!/^[0-9]{1,5}$/.test(text)) return null;
  const port = Number(text);
  if (port < LOWEST_PORT || port > HIGHEST_PORT || port === stored) return null;
  return port;
}

export interface Snippet {
  label: string;
  text: string;
}

const SERVER_NAME = "tobri-galdrum";

export function snippets(address: string, token: string): Snippet[] {
  const bearer = `Bearer ${token}`;
  return [
    {
      label: "Claude Code",
      text: `claude mcp add --transport http ${SERVER_NAME} ${address} --header "Authorization: ${bearer}"`,
    },
    {
      label: "Cursor, VS Code and other apps that take a URL (mcp.json)",
      text: JSON.stringify({ mcpServers: { [SERVER_NAME]: { url: address, headers: { Authorization: bearer } } } }, null, 2),
    },
    {
      label: "Claude Desktop (claude_desktop_config.json; needs Node.js)",
      text: JSON.stringify(
        {
          mcpServers: {
            [SERVER_NAME]: {
              command: "npx",
              args: ["-y", "mcp-remote", address, "--allow-http", "--header", "Authorization:${AUTH_HEADER}"],
              env: { AUTH_HEADER: bearer },
            },
          },
        },
        null,
        2,
      ),
    },
  ];
}

const CLOUD_TEXT: Record<CloudState, string> = {
  off: "Off",
  signedOut: "Sign in to the app's service to use cloud agents.",
  connecting: "Connecting…",
  connected: "Connected. Cloud agents reach this PC.",
  standby: "Connected, but another of your PCs turned cloud agents on more recently, so agents talk to that one.",
  offline: "Not connected; trying again…",
  error: "The app's service refused this PC.",
};

export const CLOUD_OFF_TEXT = "While the app runs, it keeps one quiet connection to its service for cloud agents.";

export function cloudDescription(settings: AgentSettings, status: AgentStatus | null): string {
  if (!settings.cloud) return CLOUD_OFF_TEXT;
  const state = status?.cloud ?? "off";
  const text = CLOUD_TEXT[state] ?? state;
  if (status?.cloudError && state !== "connected") return `${text} (${status.cloudError})`;
  return text;
}

export function connectorUrl(status: AgentStatus | null): string {
  return status?.cloudUrl || DEFAULT_CONNECTOR_URL;
}

/** Puts a new entry first and keeps the newest ACTIVITY_KEPT. */
export function withActivity(list: readonly AgentActivity[], entry: AgentActivity): AgentActivity[] {
  return [entry, ...list].slice(0, ACTIVITY_KEPT);
}

/** The local time of day of a Unix millisecond time. */
export function timeOfDay(at: number): string {
  return new Date(at).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
}

export function activityDescription(entry: AgentActivity, time: (at: number) => string = timeOfDay): string {
  const queued = entry.source === "queued" ? "queued while offline · " : "";
  return `${entry.agent} · ${queued}${time(entry.at)}`;
}
