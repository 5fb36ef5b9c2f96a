// Placeholder of the focus timer kind until its widget lands: a header-only tile.
import { Timer } from "lucide-react";
import { createElement } from "react";
import type { WidgetDefinition } from "../definition";

export const timerWidget: WidgetDefinition = {
  kind: "timer",
  title: "Focus timer",
  Icon: Timer,
  minSize: { w: 2, h: 2 },
  Tile: () => createElement("div", { className: "tile-header" }, "Focus timer"),
  Expanded: () => null,
};
