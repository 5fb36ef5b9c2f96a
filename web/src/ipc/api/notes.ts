// Note page commands.
import type { Note } from "../../shared/types/notes";
import { callCommand } from "../command";

export const notesApi = {
  get: (widgetId: string) => callCommand<Note>("notes_get", { widgetId }),
  save: (id: string, body: string) => callCommand<Note>("notes_save", { id, body }),
  newPage: (widgetId: string) => callCommand<Note>("notes_new_page", { widgetId }),
  listPages: (widgetId: string, query: string) => callCommand<Note[]>("notes_list_pages", { widgetId, query }),
  restore: (id: string) => callCommand<Note>("notes_restore", { id }),
  delete: (id: string) => callCommand<unknown>("notes_delete", { id }),
  undelete: (id: string) => callCommand<unknown>("notes_undelete", { id }),
};
