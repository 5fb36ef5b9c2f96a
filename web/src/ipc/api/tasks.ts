// Task commands.
import type { Task } from "../../shared/types/tasks";
import { callCommand } from "../command";

export const tasksApi = {
  list: (widgetId: string) => callCommand<Task[]>("tasks_list", { widgetId }),
  create: (widgetId: string, title: string, day: string) => callCommand<Task>("tasks_create", { widgetId, title, day }),
  setDone: (id: string, done: boolean) => callCommand<Task>("tasks_set_done", { id, done }),
  rename: (id: string, title: string) => callCommand<Task>("tasks_rename", { id, title }),
  setEstimate: (id: string, estimate: number | null) => callCommand<Task>("tasks_set_estimate", { id, estimate }),
  getCurrent: () => callCommand<Task | null>("tasks_get_current"),
  setCurrent: (id: string | null) => callCommand<Task | null>("tasks_set_current", { id }),
  remove: (id: string) => callCommand<unknown>("tasks_delete", { id }),
  restore: (id: string) => callCommand<Task>("tasks_restore", { id }),
  moveToDay: (ids: string[], day: string) => callCommand<Task[]>("tasks_move_to_day", { ids, day }),
  reorder: (widgetId: string, ids: string[]) => callCommand<Task[]>("tasks_reorder", { widgetId, ids }),
  getDayStart: () => callCommand<number>("tasks_get_day_start"),
  setDayStart: (hour: number) => callCommand<number>("tasks_set_day_start", { hour }),
};
