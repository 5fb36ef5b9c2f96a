// What a widget kind gives the pages: its title, icon and minimum size, the
// tile and the expanded view, and its hooks into the page's life (start-up,
// saving before quit, leaving the board). The registry (./registry) lists one
// definition per kind.
import type { ComponentType, ReactNode } from "react";
import type { BoardWidget } from "../shared/types/board";
import type { KindHooks } from "../stores/kindHooks";

export interface IconProps {
  size?: number;
  strokeWidth?: number;
  className?: string;
}

export interface TileProps {
  widget: BoardWidget;
  /** Opens the widget's expanded view. */
  open: () => void;
  /** Drawn as the floating copy during a drag. */
  preview?: boolean;
}

export interface ExpandedProps {
  widget: BoardWidget;
}

/** What a kind's pill claim looks like (the pill slot picks the highest priority). */
export interface PillClaim {
  key: string;
  priority: number;
  node: ReactNode;
  /** The pill width this claim asks for while it is shown (the lyrics pill); never beyond the panel's. */
  width?: number;
}

export interface WidgetDefinition extends KindHooks {
  kind: string;
  title: string;
  Icon: ComponentType<IconProps>;
  /** In cells. */
  minSize: { w: number; h: number };
  Tile: ComponentType<TileProps>;
  Expanded: ComponentType<ExpandedProps>;
  /** The kind's section of the settings window. */
  Settings?: ComponentType;
  /** The kind's pill claim from the kind's widgets on the board, or null. */
  usePill?: (widgets: BoardWidget[]) => PillClaim | null;
  /** Start-up of the kind in a page; may give a stop function. */
  init?: () => void | (() => void) | Promise<void | (() => void)>;
  /** Save before the app quits. */
  beforeQuit?: () => void | Promise<void>;
  /** False when the kind has no expanded view. */
  expandable?: boolean;
}
