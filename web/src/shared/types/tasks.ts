// Tasks as the task commands send them.

export interface Task {
  id: string;
  widgetId: string;
  title: string;
  /** Day key, YYYY-MM-DD. */
  day: string;
  done: boolean;
  doneAt: number | null;
  position: number;
  /** Estimate in pomodoros. */
  estimate: number | null;
  createdAt: number;
  updatedAt: number;
}
