// Placeholder of the notes kind until its widget lands: a header-only tile.
import { StickyNote } from "lucide-react";
import { createElement } from "react";
import { notesStore } from "../../stores/notes";
import type { WidgetDefinition } from "../definition";

export const notesWidget: WidgetDefinition = {
  kind: "notes",
  title: "Notes",
  Icon: StickyNote,
  minSize: { w: 3, h: 2 },
  Tile: () => createElement("div", { className: "tile-header" }, "Notes"),
  Expanded: () => null,
  beforeQuit: () => notesStore.getState().flushAll(),
  forget: (id) => notesStore.getState().forget(id),
  onRemoved: (id) => notesStore.getState().forget(id),
};
