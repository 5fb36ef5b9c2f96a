// Placeholder of the tasks kind until its widget lands: a header-only tile.
import { ListChecks } from "lucide-react";
import { createElement } from "react";
import { tasksStore } from "../../stores/tasks";
import type { WidgetDefinition } from "../definition";

export const tasksWidget: WidgetDefinition = {
  kind: "tasks",
  title: "Tasks",
  Icon: ListChecks,
  minSize: { w: 3, h: 2 },
  Tile: () => createElement("div", { className: "tile-header" }, "Tasks"),
  Expanded: () => null,
  forget: (id) => tasksStore.getState().forget(id),
  onRemoved: (id) => tasksStore.getState().forget(id),
};
