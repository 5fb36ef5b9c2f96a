// The pill slot: of every kind's pill claim (from the kind's widgets on the
// board) the one with the highest priority is drawn; turned-off kinds claim
// nothing.
import { useBoard } from "../stores/board";
import type { BoardWidget } from "../shared/types/board";
import type { PillClaim, WidgetDefinition } from "../widgets";
import { widgetRegistry } from "../widgets";

const NO_WIDGETS: BoardWidget[] = [];

function useClaim(definition: WidgetDefinition, widgets: BoardWidget[]): PillClaim | null {
  // The registry is fixed for the page's life, so the hooks keep their order.
  return definition.usePill ? definition.usePill(widgets) : null;
}

export function PillSlot() {
  const widgets = useBoard((s) => s.widgets) ?? NO_WIDGETS;
  const disabled = useBoard((s) => s.disabledKinds);
  let best: PillClaim | null = null;
  for (const definition of widgetRegistry) {
    const claim = useClaim(definition, widgets.filter((w) => w.kind === definition.kind));
    if (claim && !disabled.has(definition.kind as never) && (!best || claim.priority > best.priority)) best = claim;
  }
  return (
    <div className="pill-slot" data-claim={best?.key}>
      {best?.node}
    </div>
  );
}
