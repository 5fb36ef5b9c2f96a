// The note editor, loaded apart from the page: CodeMirror is a third of the
// panel's script, and the face draws before it is read. Until it is there
// the note's place stays empty.
import { lazy, Suspense } from "react";
import type { NoteEditorProps } from "./NoteEditor";

const load = () => import("./NoteEditor");
const Editor = lazy(() => load().then((m) => ({ default: m.NoteEditor })));

export function NoteEditor(props: NoteEditorProps) {
  return (
    <Suspense fallback={null}>
      <Editor {...props} />
    </Suspense>
  );
}

/** Starts reading the editor before a note is shown. */
export function preloadNoteEditor(): void {
  load().catch((err) => console.error("[notes] the editor could not be loaded", err));
}
