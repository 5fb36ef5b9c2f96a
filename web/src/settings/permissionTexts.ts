// What the user reads for each plug-in permission, which ones ask first, and
// the background budgets.
import type { Permission } from "../shared/types/plugins";

export const PERMISSION_TEXTS: Readonly<Record<Permission, string>> = {
  network: "Connect to the internet",
  notifications: "Show notifications",
  "clipboard:write": "Copy text to your clipboard",
  "clipboard:read": "Read your clipboard while you use it",
  location: "Know your approximate location (city)",
  "location:precise": "Know your precise location",
  files: "Read files you choose",
  "media:read": "See what's playing",
  "media:control": "Play, pause and skip your media",
  "timer:read": "See your focus timer",
  "tasks:read": "See today's tasks",
  "tasks:write": "Add and complete your tasks",
  "timer:control": "Start and stop your focus timer",
  "notes:read": "Read your notes",
  "notes:write": "Add to your notes",
  background: "Keep running while the tobri is closed",
  "audio:play": "Play sound, even while the tobri is closed",
  alarms: "Ring alarms with sound at times it sets",
  peek: "Pop up in the tobri now and then",
};

export const ASKS_FIRST: ReadonlySet<string> = new Set([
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

const BUDGET_SHARES: Readonly<Record<string, number>> = { low: 0.02, medium: 0.05, high: 0.1 };

export function permissionText(permission: string): string {
  return PERMISSION_TEXTS[permission as Permission] ?? permission;
}

/** "Low budget · up to 2% CPU while closed", or null for an unknown budget. */
export function budgetText(budget: unknown): string | null {
  if (typeof budget !== "string" || !(budget in BUDGET_SHARES)) return null;
  const share = Math.round(BUDGET_SHARES[budget] * 100);
  return `${budget[0].toUpperCase()}${budget.slice(1)} budget · up to ${share}% CPU while closed`;
}

/** The manifest's background budget, when it declares one. */
export function manifestBudget(manifest: Record<string, unknown>): string | null {
  const background = manifest.background as { budget?: unknown } | undefined;
  return budgetText(background?.budget);
}

export function justification(manifest: Record<string, unknown> | undefined, permission: string): string | null {
  const all = manifest?.justifications as Record<string, unknown> | undefined;
  const text = all?.[permission];
  return typeof text === "string" && text !== "" ? `“${text}”` : null;
}
