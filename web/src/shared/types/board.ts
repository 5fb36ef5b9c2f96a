// Board widgets as the widget commands send them.

export type WidgetKind = "tasks" | "notes" | "timer" | "media" | "plugin";
export type BuiltinWidgetKind = Exclude<WidgetKind, "plugin">;

/** A cell rectangle on a 12 × 6 board page. */
export interface Rect {
  col: number;
  row: number;
  w: number;
  h: number;
}

export type PinLayer = "top" | "desktop";

export interface WidgetPin {
  layer: PinLayer;
  frame: { x: number; y: number; w: number; h: number };
  /** Whether the widget keeps its board cells while pinned. */
  holdsSlot: boolean;
}

export interface BoardWidget extends Rect {
  id: string;
  kind: WidgetKind;
  pluginId: string | null;
  page: number;
  createdAt: number;
  updatedAt: number;
  /** Absent while the widget is not pinned. */
  pin?: WidgetPin;
}

/** A tile's (or window's) size and the pointer position inside it, in CSS pixels. */
export interface Grab {
  w: number;
  h: number;
  x: number;
  y: number;
}
