// The seam through which the stores reach the widget kinds' cache hooks: the
// widget registry installs a lookup, and the board store and the sync listener
// call `forget` and `onRemoved` through it without knowing the kinds.
import type { BoardWidget } from "../shared/types/board";

export interface KindHooks {
  /** Drop cached data of the widget. */
  forget?(widgetId: string): void;
  /** The widget left the board. */
  onRemoved?(widgetId: string): void;
  /** Save what the widget holds before it is dragged out of the panel. */
  beforeDragOut?(widgetId: string): void | Promise<void>;
}

type Lookup = (widget: BoardWidget) => KindHooks | undefined;

let lookup: Lookup = () => undefined;

export function setKindHooksLookup(next: Lookup): void {
  lookup = next;
}

export function kindHooksFor(widget: BoardWidget): KindHooks | undefined {
  return lookup(widget);
}

export function runKindHook(widget: BoardWidget, hook: keyof KindHooks): void {
  try {
    kindHooksFor(widget)?.[hook]?.(widget.id);
  } catch (err) {
    console.error(`[${widget.kind}] ${hook} failed`, err);
  }
}
