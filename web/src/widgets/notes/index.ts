// The notes widget kind: one current page per widget and its history.
import { StickyNote } from "lucide-react";
import { notesStore } from "../../stores";
import type { WidgetDefinition } from "../definition";
import { NotesExpanded } from "./NotesExpanded";
import { NotesTile } from "./NotesTile";
import "./notes.css";

export const notesWidget: WidgetDefinition = {
  kind: "notes",
  title: "Notes",
  Icon: StickyNote,
  minSize: { w: 3, h: 2 },
  Tile: NotesTile,
  Expanded: NotesExpanded,
  beforeQuit: () => notesStore.getState().flushAll(),
  beforeDragOut: (id) => notesStore.getState().flush(id),
  onRemoved: (id) => notesStore.getState().forget(id),
  forget: (id) => notesStore.getState().forget(id),
};
