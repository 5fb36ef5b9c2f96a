// What the user reads about plug-in permissions: one text per permission, the
// permissions that ask first, the background budgets, and how a scope
// permission ("service:<service id>:<scope>") splits into its parts.
import type { InstalledPlugin, Permission } from "../shared/types/plugins";

/** The permission texts, in the order the pages list them. */
export const PERMISSION_TEXTS: ReadonlyArray<readonly [Permission, string]> = [
  ["network", "Connect to the internet"],
  ["notifications", "Show notifications"],
  ["clipboard:write", "Copy text to your clipboard"],
  ["clipboard:read", "Read your clipboard while you use it"],
  ["location", "Know your approximate location (city)"],
  ["location:precise", "Know your precise location"],
  ["files", "Read files you choose"],
  ["media:read", "See what's playing"],
  ["media:control", "Play, pause and skip your media"],
  ["timer:read", "See your focus timer"],
  ["tasks:read", "See today's tasks"],
  ["tasks:write", "Add and complete your tasks"],
  ["timer:control", "Start and stop your focus timer"],
  ["notes:read", "Read your notes"],
  ["notes:write", "Add to your notes"],
  ["background", "Keep running while the tobri is closed"],
  ["audio:play", "Play sound, even while the tobri is closed"],
  ["alarms", "Ring alarms with sound at times it sets"],
  ["peek", "Pop up in the tobri now and then"],
];

const TEXTS = new Map<string, string>(PERMISSION_TEXTS);

/** The permissions the back end leaves in `ask` at install. */
export const ASKS_FIRST: ReadonlySet<Permission> = new Set<Permission>([
  "clipboard:read",
  "location",
  "location:precise",
  "files",
  "media:control",
  "tasks:read",
  "tasks:write",
  "timer:control",
  "notes:read",
  "notes:write",
]);

export function permissionText(permission: string): string | undefined {
  return TEXTS.get(permission);
}

export const BUDGET_SHARES = { low: 0.02, medium: 0.05, high: 0.1 } as const;

/** "Low budget · up to 2% CPU while closed"; undefined for an unknown budget. */
export function budgetText(budget: string): string | undefined {
  if (!Object.prototype.hasOwnProperty.call(BUDGET_SHARES, budget)) return undefined;
  const share = BUDGET_SHARES[budget as keyof typeof BUDGET_SHARES];
  return `${budget[0]!.toUpperCase()}${budget.slice(1)} budget · up to ${Math.round(share * 100)}% CPU while closed`;
}

export interface ScopePermission {
  service: string;
  scope: string;
}

/** The service id and scope of "service:<service id>:<scope>"; null for a plain permission. */
export function parseScopePermission(permission: string): ScopePermission | null {
  if (!permission.startsWith("service:")) return null;
  const rest = permission.slice("service:".length);
  const cut = rest.lastIndexOf(":");
  if (cut < 0) return null;
  return { service: rest.slice(0, cut), scope: rest.slice(cut + 1) };
}

/** The manifest's justification of a permission, when it gives one as text. */
export function justification(plugin: InstalledPlugin | undefined, permission: string): string | null {
  const all = plugin?.manifest.justifications;
  if (typeof all !== "object" || all === null || Array.isArray(all)) return null;
  const text = (all as Record<string, unknown>)[permission];
  return typeof text === "string" && text.trim() !== "" ? text : null;
}
