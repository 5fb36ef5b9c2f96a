// How the settings pages show what a plug-in asks for: the permission's text,
// its background budget and its reasons, quoted. The texts themselves are the
// plug-ins' own.
import { budgetText, permissionText as textOf, justification as reasonOf } from "../plugins";
import type { InstalledPlugin } from "../shared/types/plugins";

import { ASKS_FIRST as ASKING } from "../plugins";

/** The permissions that ask the user first; any text may be looked up. */
export const ASKS_FIRST: ReadonlySet<string> = ASKING;

/** What the user reads for a permission; the permission itself when it has no text. */
export function permissionText(permission: string): string {
  return textOf(permission) ?? permission;
}

/** The manifest's background budget, when it declares a known one. */
export function manifestBudget(manifest: Record<string, unknown>): string | null {
  const budget = (manifest.background as { budget?: unknown } | undefined)?.budget;
  return typeof budget === "string" ? (budgetText(budget) ?? null) : null;
}

/** The manifest's reason for a permission, in quotes, when it gives one. */
export function justification(manifest: Record<string, unknown> | undefined, permission: string): string | null {
  const reason = reasonOf({ manifest } as InstalledPlugin, permission);
  return reason === null ? null : `“${reason}”`;
}
