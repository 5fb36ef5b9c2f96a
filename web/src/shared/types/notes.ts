// Note pages as the note commands send them.

export interface Note {
  id: string;
  widgetId: string;
  body: string;
  createdAt: number;
  updatedAt: number;
  /** Null for the widget's current page. */
  archivedAt: number | null;
}
