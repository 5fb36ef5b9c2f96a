// The tasks widget kind: a day planner per widget.
import { ListTodo } from "lucide-react";
import { startTasks, tasksStore } from "../../stores";
import type { WidgetDefinition } from "../definition";
import { useTasksPill } from "./pill";
import { TasksExpanded } from "./TasksExpanded";
import { TasksSettings } from "./TasksSettings";
import { TasksTile } from "./TasksTile";
import "./tasks.css";

export const tasksWidget: WidgetDefinition = {
  kind: "tasks",
  title: "Tasks",
  Icon: ListTodo,
  minSize: { w: 3, h: 2 },
  Tile: TasksTile,
  Expanded: TasksExpanded,
  Settings: TasksSettings,
  usePill: useTasksPill,
  init: startTasks,
  onRemoved: (id) => tasksStore.getState().forget(id),
  forget: (id) => tasksStore.getState().forget(id),
};
