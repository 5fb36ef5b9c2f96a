// The pill slot: every kind with a pill claim is asked, in registry order,
// with its widgets on the board (none while the kind is turned off), then the
// plug-ins; the claim with the highest priority is drawn, cross-fading by key.
import { AnimatePresence, motion } from "motion/react";
import { useEffect, useState } from "react";
import { ProgressRing } from "../kit";
import { usePlugins } from "../plugins";
import { useBoard } from "../stores/board";
import type { BoardWidget } from "../shared/types/board";
import type { PillClaim, WidgetDefinition } from "../widgets";
import { widgetRegistry } from "../widgets";
import { CLAIM_PRIORITY, EXPIRY_RECHECK_MS, pickClaim, pillClaimStore, pluginClaimPick } from "./claims";
import { pluginIcon } from "./pluginIcons";

const NO_WIDGETS: BoardWidget[] = [];
const EASE = [0.22, 1, 0.36, 1] as const;

function useClaim(definition: WidgetDefinition, widgets: BoardWidget[]): PillClaim | null {
  // The registry is fixed for the page's life, so the hooks keep their order.
  return definition.usePill ? definition.usePill(widgets) : null;
}

export function usePluginClaim(widgets: readonly BoardWidget[]): PillClaim | null {
  const pills = usePlugins((s) => s.pills);
  const [, setTick] = useState(0);
  const { pill, nextExpiry } = pluginClaimPick(pills, widgets, Date.now());
  useEffect(() => {
    if (nextExpiry === null) return;
    const timer = setTimeout(() => setTick((n) => n + 1), Math.max(0, nextExpiry - Date.now()) + EXPIRY_RECHECK_MS);
    return () => clearTimeout(timer);
  }, [nextExpiry]);
  if (!pill) return null;
  const Icon = pluginIcon(pill.icon);
  return {
    key: "plugin:" + pill.pluginId,
    priority: CLAIM_PRIORITY.plugin,
    node: (
      <span className="pill-plugin">
        {pill.progress !== null ? (
          <ProgressRing size={18} stroke={2.5} progress={pill.progress}>
            {Icon && <Icon size={9} />}
          </ProgressRing>
        ) : (
          Icon && <Icon size={15} />
        )}
        <span className="pill-plugin-text">{pill.text}</span>
      </span>
    ),
  };
}

/** The winning claim of the board's widgets. */
export function usePillClaim(): PillClaim | null {
  const widgets = useBoard((s) => s.widgets) ?? NO_WIDGETS;
  const disabled = useBoard((s) => s.disabledKinds);
  const claims: (PillClaim | null)[] = [];
  for (const definition of widgetRegistry) {
    const mine = disabled.has(definition.kind as never) ? NO_WIDGETS : widgets.filter((w) => w.kind === definition.kind);
    claims.push(useClaim(definition, mine));
  }
  claims.push(usePluginClaim(widgets));
  return pickClaim(claims);
}

export function PillSlot({ idleMark }: { idleMark: boolean }) {
  const best = usePillClaim();
  const claimed = best !== null;
  const width = best?.width ?? null;
  useEffect(() => {
    pillClaimStore.setState({ claimed, width });
  }, [claimed, width]);
  useEffect(() => () => pillClaimStore.setState({ claimed: false, width: null }), []);
  return (
    <div className="pill-slot" data-claim={best?.key}>
      <AnimatePresence initial={false} mode="popLayout">
        {best ? (
          <motion.div
            key={best.key}
            className="pill-claim"
            initial={{ opacity: 0, y: 8 }}
            animate={{ opacity: 1, y: 0 }}
            exit={{ opacity: 0, y: -8 }}
            transition={{ duration: 0.16, ease: EASE }}
          >
            {best.node}
          </motion.div>
        ) : idleMark ? (
          <motion.span
            key="idle"
            className="pill-idle"
            aria-hidden
            initial={{ opacity: 0 }}
            animate={{ opacity: 1 }}
            exit={{ opacity: 0 }}
            transition={{ duration: 0.16, ease: EASE }}
          />
        ) : null}
      </AnimatePresence>
    </div>
  );
}
