// The editor of one note entry: saves through the note store as the user
// types, flushes on blur and when it goes away, follows drafts replaced from
// elsewhere, remembers its scroll per note and place, and shows a hint while
// more text lies below.
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { EditorState } from "@codemirror/state";
import { EditorView, keymap, placeholder as placeholderText } from "@codemirror/view";
import { useEffect, useRef, useState } from "react";
import { notesStore, useNoteEntry } from "../../stores";
import { markdownPresentation, noteEvents, noteKeys } from "./editorExtensions";

/** Scroll positions by note id and place, for as long as the page lives. */
const scrolls = new Map<string, number>();
const MORE_BELOW_PX = 2;

export interface NoteEditorProps {
  /** The note store's entry key. */
  entryKey: string;
  placeholder: string;
  place: "tile" | "expanded";
  autofocus?: boolean;
}

export function NoteEditor({ entryKey, placeholder, place, autofocus }: NoteEditorProps) {
  const entry = useNoteEntry(entryKey);
  const host = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const [moreBelow, setMoreBelow] = useState(false);
  const ready = entry !== undefined;
  const noteId = entry?.note.id;

  useEffect(() => {
    if (!ready || !host.current) return;
    const key = entryKey;
    const scrollKey = `${noteId}:${place}`;
    const check = (view: EditorView) => {
      const s = view.scrollDOM;
      setMoreBelow(s.scrollHeight - s.scrollTop - s.clientHeight > MORE_BELOW_PX);
    };
    const view = new EditorView({
      parent: host.current,
      state: EditorState.create({
        doc: notesStore.getState().entries[key]?.draft ?? "",
        extensions: [
          history(),
          keymap.of([...noteKeys, ...defaultKeymap, ...historyKeymap]),
          EditorView.lineWrapping,
          placeholderText(placeholder),
          EditorView.contentAttributes.of({ spellcheck: "false", "aria-label": "Note" }),
          markdownPresentation,
          noteEvents,
          EditorView.updateListener.of((u) => {
            if (u.docChanged) {
              const text = u.state.doc.toString();
              const stored = notesStore.getState().entries[key];
              if (stored && stored.draft !== text) notesStore.getState().edit(key, text);
            }
            if (u.docChanged || u.geometryChanged) check(u.view);
            if (u.focusChanged && !u.view.hasFocus) void notesStore.getState().flush(key);
          }),
        ],
      }),
    });
    viewRef.current = view;
    const onScroll = () => {
      scrolls.set(scrollKey, view.scrollDOM.scrollTop);
      check(view);
    };
    view.scrollDOM.addEventListener("scroll", onScroll, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => check(view));
    observer?.observe(view.scrollDOM);
    const saved = scrolls.get(scrollKey);
    requestAnimationFrame(() => {
      if (saved !== undefined) view.scrollDOM.scrollTop = saved;
      check(view);
    });
    if (autofocus) {
      view.focus();
      view.dispatch({ selection: { anchor: view.state.doc.length } });
    }
    return () => {
      view.scrollDOM.removeEventListener("scroll", onScroll);
      observer?.disconnect();
      viewRef.current = null;
      view.destroy();
      void notesStore.getState().flush(key);
    };
    // The editor is made once per entry and note; drafts follow below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ready, entryKey, noteId, place]);

  // A draft replaced from elsewhere (a reload) replaces the editor's text.
  const draft = entry?.draft;
  useEffect(() => {
    const view = viewRef.current;
    if (!view || draft === undefined) return;
    const text = view.state.doc.toString();
    if (text !== draft) view.dispatch({ changes: { from: 0, to: text.length, insert: draft } });
  }, [draft]);

  return (
    <div className="note-editor" onClick={(e) => e.stopPropagation()}>
      <div className="note-editor-host" ref={host} />
      {moreBelow && <div className="note-more" aria-hidden="true" />}
    </div>
  );
}
