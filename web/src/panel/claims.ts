// The pill claim contest: the claim with the highest priority wins, an equal
// priority keeping the earlier one. Plug-ins claim with their unexpired pill
// while they have a widget on the board.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import type { BoardWidget } from "../shared/types/board";
import type { PluginPill } from "../shared/types/plugins";
import type { PillClaim } from "../widgets";

export { CLAIM_PRIORITY } from "../shared/claimPriority";

/** Re-checks plug-in claims this long after the earliest expiry. */
export const EXPIRY_RECHECK_MS = 50;

export function pickClaim(claims: readonly (PillClaim | null | undefined)[]): PillClaim | null {
  let best: PillClaim | null = null;
  for (const claim of claims) if (claim && (!best || claim.priority > best.priority)) best = claim;
  return best;
}

export interface PluginClaimPick {
  /** The pill that claims (the first live one in the store's order), or null. */
  pill: PluginPill | null;
  /** The earliest expiry among the live pills, or null. */
  nextExpiry: number | null;
}

export function pluginClaimPick(pills: readonly PluginPill[], widgets: readonly BoardWidget[], now: number): PluginClaimPick {
  const onBoard = new Set(widgets.filter((w) => w.kind === "plugin" && w.pluginId).map((w) => w.pluginId!));
  const live = pills.filter((p) => onBoard.has(p.pluginId) && (p.expiresAt === null || p.expiresAt > now));
  let nextExpiry: number | null = null;
  for (const p of live) if (p.expiresAt !== null && (nextExpiry === null || p.expiresAt < nextExpiry)) nextExpiry = p.expiresAt;
  return { pill: live[0] ?? null, nextExpiry };
}

export interface PillClaimState {
  /** Whether the pill slot shows a claim. */
  claimed: boolean;
  /** The width the shown claim asks for, or null. */
  width: number | null;
}

export const pillClaimStore = createStore<PillClaimState>()(() => ({ claimed: false, width: null }));

export function usePillClaimed(): boolean {
  return useStore(pillClaimStore, (s) => s.claimed);
}

/** The pill width the shown claim asks for, or null. */
export function useClaimedPillWidth(): number | null {
  return useStore(pillClaimStore, (s) => s.width);
}
