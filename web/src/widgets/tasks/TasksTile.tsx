// The tasks tile: today's tasks, the add field when there is room, the
// leftover chip and the number of open tasks in the header.
import { ListTodo } from "lucide-react";
import { useMemo, useRef } from "react";
import { useElementSize } from "../../kit";
import { splitForDay } from "../../shared/taskLists";
import { useDay, useTaskList } from "../../stores";
import type { TileProps } from "../definition";
import { TileHeader } from "../tileHeader";
import { AddField } from "./AddField";
import { LeftoverChip } from "./Leftovers";
import { ADD_FIELD_HEIGHT, ROW_HEIGHT } from "./shared";
import { TaskList } from "./TaskList";
import { UndoNote } from "./UndoNote";

export function TasksTile({ widget }: TileProps) {
  const today = useDay((s) => s.today);
  const tasks = useTaskList(widget.id);
  const { open, done } = useMemo(() => splitForDay(tasks, today), [tasks, today]);
  const body = useRef<HTMLDivElement>(null);
  const size = useElementSize(body);
  const withAdd = size.width >= 170 && size.height >= 150;
  const rows = Math.max(0, Math.floor((size.height - (withAdd ? ADD_FIELD_HEIGHT : 0)) / ROW_HEIGHT));
  return (
    <>
      <TileHeader
        Icon={ListTodo}
        title="Today"
        aside={
          <>
            <LeftoverChip widgetId={widget.id} />
            {open.length > 0 && <span className="tile-count">{open.length}</span>}
          </>
        }
      />
      <div className="tile-body tasks-body" ref={body}>
        {withAdd && <AddField widgetId={widget.id} day={today} placeholder="Add for today" />}
        {open.length + done.length === 0 ? (
          <div className="tile-empty">Nothing for today</div>
        ) : (
          <TaskList widgetId={widget.id} day={today} readOnly={false} fitRows={rows} />
        )}
        <UndoNote widgetId={widget.id} />
      </div>
    </>
  );
}
