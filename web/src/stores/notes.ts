// notesStore: note pages being shown and edited. Each entry holds the page as
// last read or saved and the editor's draft; a draft is saved 400 ms after the
// last edit, at most one save per entry runs at a time, and text typed during
// a save is saved again after it.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { useEffect } from "react";
import { errorMessage, notesApi } from "../ipc";
import type { Note } from "../shared/types/notes";

export const NOTE_SAVE_DELAY_MS = 400;

export type SaveState = "idle" | "pending" | "saving" | "saved" | "error";

export interface NoteEntry {
  note: Note;
  draft: string;
  saveState: SaveState;
  error: string | null;
}

export interface NotesState {
  /** Keyed by widget id (its current page) or "page:" + note id (an earlier page). */
  entries: Record<string, NoteEntry>;

  load(widgetId: string): Promise<void>;
  openPage(note: Note): void;
  newPage(widgetId: string): Promise<void>;
  restore(widgetId: string, noteId: string): Promise<void>;
  edit(key: string, text: string): void;
  flush(key: string): Promise<void>;
  flushAll(): Promise<void>;
  close(key: string): void;
  forget(widgetId: string): void;
}

export const pageKey = (noteId: string) => "page:" + noteId;
const isPageKey = (key: string) => key.startsWith("page:");

const freshEntry = (note: Note): NoteEntry => ({ note, draft: note.body, saveState: "idle", error: null });

export function createNotesStore() {
  const timers = new Map<string, ReturnType<typeof setTimeout>>();
  const saves = new Map<string, Promise<void>>();
  const loads = new Map<string, Promise<void>>();

  return createStore<NotesState>()((set, get) => {
    const patch = (key: string, change: Partial<NoteEntry>) =>
      set((s) => {
        const entry = s.entries[key];
        return entry ? { entries: { ...s.entries, [key]: { ...entry, ...change } } } : {};
      });
    const put = (key: string, entry: NoteEntry) => set((s) => ({ entries: { ...s.entries, [key]: entry } }));
    const drop = (keys: readonly string[]) => {
      for (const key of keys) cancelTimer(key);
      set((s) => {
        const entries = { ...s.entries };
        for (const key of keys) delete entries[key];
        return { entries };
      });
    };
    function cancelTimer(key: string): void {
      const timer = timers.get(key);
      if (timer !== undefined) clearTimeout(timer);
      timers.delete(key);
    }

    async function save(key: string, entry: NoteEntry): Promise<void> {
      const sent = entry.draft;
      patch(key, { saveState: "saving" });
      try {
        const note = await notesApi.save(entry.note.id, sent);
        const now = get().entries[key];
        if (now) patch(key, { note, saveState: now.draft === sent ? "saved" : "pending", error: null });
      } catch (err) {
        patch(key, { saveState: "error", error: errorMessage(err) });
      }
    }

    async function flush(key: string): Promise<void> {
      cancelTimer(key);
      const running = saves.get(key);
      if (running) {
        await running;
        return flush(key);
      }
      const entry = get().entries[key];
      if (!entry) return;
      if (entry.draft === entry.note.body) {
        if (entry.saveState === "pending") patch(key, { saveState: "saved" });
        return;
      }
      const saving = save(key, entry);
      saves.set(key, saving);
      try {
        await saving;
      } finally {
        saves.delete(key);
      }
      const after = get().entries[key];
      if (after?.saveState === "pending" && !timers.has(key)) await flush(key);
    }

    return {
      entries: {},

      load(widgetId) {
        const running = loads.get(widgetId);
        if (running) return running;
        const next = notesApi
          .get(widgetId)
          .then(
            (note) => put(widgetId, freshEntry(note)),
            (err) => console.error("[notes] load " + widgetId + " failed", err),
          )
          .finally(() => loads.delete(widgetId));
        loads.set(widgetId, next);
        return next;
      },

      openPage(note) {
        const key = pageKey(note.id);
        if (!get().entries[key]) put(key, freshEntry(note));
      },

      async newPage(widgetId) {
        await flush(widgetId);
        put(widgetId, freshEntry(await notesApi.newPage(widgetId)));
      },

      async restore(widgetId, noteId) {
        await Promise.all([flush(pageKey(noteId)), flush(widgetId)]);
        const note = await notesApi.restore(noteId);
        put(widgetId, freshEntry(note));
        drop([pageKey(noteId)]);
      },

      edit(key, text) {
        if (!get().entries[key]) return;
        patch(key, { draft: text, saveState: "pending" });
        cancelTimer(key);
        timers.set(
          key,
          setTimeout(() => {
            timers.delete(key);
            void flush(key);
          }, NOTE_SAVE_DELAY_MS),
        );
      },

      flush,

      async flushAll() {
        await Promise.all(Object.keys(get().entries).map(flush));
      },

      close(key) {
        drop([key]);
      },

      forget(widgetId) {
        const keys = Object.entries(get().entries)
          .filter(([key, e]) => key === widgetId || (isPageKey(key) && e.note.widgetId === widgetId))
          .map(([key]) => key);
        drop(keys);
      },
    };
  });
}

export const notesStore = createNotesStore();

export function useNotes<T>(selector: (state: NotesState) => T): T {
  return useStore(notesStore, selector);
}

/** An entry of the store; a widget's current page is loaded when missing. */
export function useNoteEntry(key: string): NoteEntry | undefined {
  const entry = useStore(notesStore, (s) => s.entries[key]);
  const missing = entry === undefined;
  useEffect(() => {
    if (missing && !isPageKey(key)) void notesStore.getState().load(key);
  }, [key, missing]);
  return entry;
}

/**
 * Runs a plug-in call of the notes service that writes pages: every widget's
 * draft is saved before it, and every widget's page is read again after it.
 */
export async function aroundNotesWrite<T>(call: () => Promise<T>): Promise<T> {
  const store = notesStore.getState();
  const widgetKeys = () => Object.keys(notesStore.getState().entries).filter((k) => !isPageKey(k));
  await Promise.all(widgetKeys().map(store.flush));
  try {
    return await call();
  } finally {
    await Promise.all(widgetKeys().map(store.load));
  }
}
