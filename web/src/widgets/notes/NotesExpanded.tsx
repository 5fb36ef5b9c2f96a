// The notes widget's expanded view: the list of pages (current first, then
// the history, searchable) beside the editor of the shown page, with a
// resizable split, restore, delete with undo, and the save state.
import { Check, FilePlus2, Loader2, Search, Trash2, Undo2, X } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import { notesApi } from "../../ipc";
import { IconButton, useElementSize } from "../../kit";
import type { Note } from "../../shared/types/notes";
import { notesStore, useNoteEntry, useNotes, type NoteEntry } from "../../stores";
import type { ExpandedProps } from "../definition";
import { CopyButton } from "./CopyButton";
import { pageTitle } from "./markdown";
import { NoteEditor } from "./NoteEditor";

export const SIDE_WIDTH_KEY = "notes.sideWidth.";
export const SIDE_DEFAULT = 200;
export const SIDE_MIN = 140;
const SIDE_STEP = 16;
const SEARCH_DELAY_MS = 150;
const UNDO_DELETE_MS = 5000;
const SEARCH_MAX = 200;

/** The list width kept within [140, max(140, view width − 220)]. */
export function clampSide(width: number, viewWidth: number): number {
  return Math.min(Math.max(SIDE_MIN, viewWidth - 220), Math.max(SIDE_MIN, width));
}

function readSide(widgetId: string): number {
  try {
    const n = Number(localStorage.getItem(SIDE_WIDTH_KEY + widgetId));
    return Number.isFinite(n) && n > 0 ? n : SIDE_DEFAULT;
  } catch {
    return SIDE_DEFAULT;
  }
}

function storeSide(widgetId: string, width: number): void {
  try {
    localStorage.setItem(SIDE_WIDTH_KEY + widgetId, String(Math.round(width)));
  } catch {
    // the width holds for this view only
  }
}

const pageKey = (id: string) => "page:" + id;

/** Two-digit time today, else the short month and day, with the year when not this year. */
export function pageMeta(ms: number, now = new Date()): string {
  const d = new Date(ms);
  if (d.toDateString() === now.toDateString()) {
    return d.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
  }
  return d.toLocaleDateString(undefined, {
    month: "short",
    day: "numeric",
    year: d.getFullYear() === now.getFullYear() ? undefined : "numeric",
  });
}

export function NotesExpanded({ widget }: ExpandedProps) {
  const current = useNoteEntry(widget.id);
  const entries = useNotes((s) => s.entries);
  const [shown, setShown] = useState<string | null>(null); // null: the current page
  const [focusSerial, setFocusSerial] = useState(0);
  const [query, setQuery] = useState("");
  const [pages, setPages] = useState<Note[]>([]);
  const [deleted, setDeleted] = useState<Note | null>(null);
  const [side, setSide] = useState(() => readSide(widget.id));
  const box = useRef<HTMLDivElement>(null);
  const { width: viewWidth } = useElementSize(box);
  const listSerial = useRef(0);

  const reload = useCallback(
    async (text: string) => {
      const serial = ++listSerial.current;
      try {
        const list = await notesApi.listPages(widget.id, text);
        if (serial === listSerial.current) setPages(list);
      } catch (err) {
        console.error("[notes] list pages failed", err);
      }
    },
    [widget.id],
  );

  useEffect(() => {
    if (query === "") {
      void reload("");
      return;
    }
    const timer = setTimeout(() => void reload(query), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [query, reload]);

  useEffect(() => {
    if (!deleted) return;
    const timer = setTimeout(() => setDeleted(null), UNDO_DELETE_MS);
    return () => clearTimeout(timer);
  }, [deleted]);

  const newNote = async () => {
    try {
      await notesStore.getState().newPage(widget.id);
      setShown(null);
      setFocusSerial((n) => n + 1);
      void reload(query);
    } catch (err) {
      console.error("[notes] new page failed", err);
    }
  };

  const makeCurrent = async (note: Note) => {
    try {
      await notesStore.getState().restore(widget.id, note.id);
      setShown(null);
      void reload(query);
    } catch (err) {
      console.error("[notes] restore failed", err);
    }
  };

  const remove = async (note: Note) => {
    try {
      await notesApi.delete(note.id);
      notesStore.getState().close(pageKey(note.id));
      if (shown === pageKey(note.id)) setShown(null);
      setDeleted(note);
      void reload(query);
    } catch (err) {
      console.error("[notes] delete failed", err);
    }
  };

  const undo = async () => {
    const note = deleted;
    if (!note) return;
    setDeleted(null);
    try {
      await notesApi.undelete(note.id);
      void reload(query);
    } catch (err) {
      console.error("[notes] undo delete failed", err);
    }
  };

  const open = (note: Note) => {
    notesStore.getState().openPage(note);
    setShown(pageKey(note.id));
  };

  // Splitter.
  const width = viewWidth > 0 ? clampSide(side, viewWidth) : side;
  const drag = useRef<{ startX: number; startW: number } | null>(null);
  const onSplitDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (e.button !== 0) return;
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { startX: e.clientX, startW: width };
  };
  const onSplitMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    setSide(clampSide(drag.current.startW + e.clientX - drag.current.startX, viewWidth));
  };
  const onSplitUp = () => {
    if (!drag.current) return;
    drag.current = null;
    storeSide(widget.id, width);
  };
  const step = (delta: number) => {
    const next = clampSide(width + delta, viewWidth);
    setSide(next);
    storeSide(widget.id, next);
  };

  const shownKey = shown ?? widget.id;
  const shownEntry: NoteEntry | undefined = shown ? entries[shown] : current;
  const titleOf = (note: Note) => pageTitle(entries[pageKey(note.id)]?.draft ?? note.body) ?? "Untitled";

  return (
    <div className="notes-expanded" ref={box} style={{ gridTemplateColumns: `${width}px 8px 1fr` }}>
      <aside className="notes-side">
        <div className="notes-search">
          <Search size={13} aria-hidden="true" />
          <input
            className="input compact"
            placeholder="Search notes"
            aria-label="Search past notes"
            value={query}
            maxLength={SEARCH_MAX}
            onChange={(e) => setQuery(e.target.value.slice(0, SEARCH_MAX))}
          />
          {query !== "" && (
            <IconButton label="Clear search" onClick={() => setQuery("")}>
              <X size={12} />
            </IconButton>
          )}
          <IconButton label="New note (this one goes to history)" onClick={() => void newNote()}>
            <FilePlus2 size={14} />
          </IconButton>
        </div>
        <ul className="notes-pages scroll">
          {query === "" && current && (
            <li>
              <button type="button" className={"notes-page" + (shown === null ? " selected" : "")} onClick={() => setShown(null)}>
                <span className="notes-page-title">{pageTitle(current.draft) ?? "Untitled"}</span>
                <span className="notes-page-meta">Current</span>
              </button>
            </li>
          )}
          {pages.map((note) => (
            <li key={note.id}>
              <div className={"notes-page" + (shown === pageKey(note.id) ? " selected" : "")}>
                <button type="button" className="notes-page-open" onClick={() => open(note)}>
                  <span className="notes-page-title">{titleOf(note)}</span>
                  <span className="notes-page-meta">{pageMeta(note.archivedAt ?? note.updatedAt)}</span>
                </button>
                <span className="notes-page-actions">
                  <IconButton label="Make current" onClick={() => void makeCurrent(note)}>
                    <Undo2 size={13} />
                  </IconButton>
                  <IconButton label="Delete" tone="danger" onClick={() => void remove(note)}>
                    <Trash2 size={13} />
                  </IconButton>
                </span>
              </div>
            </li>
          ))}
          {pages.length === 0 && (
            <li className="notes-empty">{query !== "" ? "No notes match" : "Past notes show up here after you start a new one"}</li>
          )}
        </ul>
      </aside>
      <div
        className="notes-splitter"
        role="separator"
        aria-orientation="vertical"
        aria-label="Resize notes list"
        aria-valuenow={Math.round(width)}
        tabIndex={0}
        onPointerDown={onSplitDown}
        onPointerMove={onSplitMove}
        onPointerUp={onSplitUp}
        onPointerCancel={onSplitUp}
        onDoubleClick={() => {
          setSide(SIDE_DEFAULT);
          storeSide(widget.id, SIDE_DEFAULT);
        }}
        onKeyDown={(e) => {
          if (e.key === "ArrowLeft") step(-SIDE_STEP);
          else if (e.key === "ArrowRight") step(SIDE_STEP);
        }}
      />
      <section className="notes-main">
        {shownEntry ? (
          <NoteEditor
            key={shownKey + ":" + focusSerial}
            entryKey={shownKey}
            place="expanded"
            placeholder={shown ? "Empty note" : "Quick note, plan, idea…"}
            autofocus={shown === null}
          />
        ) : (
          <div className="notes-main-empty" />
        )}
        {shownEntry && <NotesFooter entry={shownEntry} earlier={shown !== null} onMakeCurrent={() => void makeCurrent(shownEntry.note)} />}
        <AnimatePresence>
          {deleted && (
            <motion.div
              className="undo-note"
              role="status"
              initial={{ opacity: 0, y: 10, scale: 0.97 }}
              animate={{ opacity: 1, y: 0, scale: 1 }}
              exit={{ opacity: 0, y: 6, scale: 0.98 }}
              transition={{ duration: 0.14 }}
            >
              <span className="undo-text">Note deleted</span>
              <button type="button" className="chip small" onClick={() => void undo()}>
                Undo
              </button>
            </motion.div>
          )}
        </AnimatePresence>
      </section>
    </div>
  );
}

function NotesFooter({ entry, earlier, onMakeCurrent }: { entry: NoteEntry; earlier: boolean; onMakeCurrent: () => void }) {
  const { note, draft, saveState, error } = entry;
  return (
    <footer className="notes-footer">
      {earlier ? (
        <>
          <span>Filed {new Date(note.archivedAt ?? note.updatedAt).toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" })}</span>
          <button type="button" className="chip small" onClick={onMakeCurrent}>
            Make current
          </button>
        </>
      ) : (
        draft !== "" && <span className="notes-chars">{draft.length} chars</span>
      )}
      <span className="notes-footer-end">
        {draft.trim() !== "" && <CopyButton text={draft} />}
        {(saveState === "pending" || saveState === "saving") && (
          <span className="save-state saving">
            <Loader2 size={12} className="spin" />
            Saving
          </span>
        )}
        {saveState === "saved" && (
          <span className="save-state saved">
            <Check size={12} />
            Saved
          </span>
        )}
        {saveState === "error" && <span className="save-state error">{error ?? "Not saved"}</span>}
      </span>
    </footer>
  );
}
