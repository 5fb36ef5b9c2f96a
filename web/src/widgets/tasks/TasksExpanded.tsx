// The tasks widget's expanded view: any day of any week, its list and add
// field, the leftover menu on today, and the day strip.
import { ChevronLeft, ChevronRight } from "lucide-react";
import { useMemo, useRef, useState } from "react";
import { IconButton, useElementSize } from "../../kit";
import { addDays, dayKeyToDate, dayLabel, weekOf } from "../../shared/dayKeys";
import { splitForDay } from "../../shared/taskLists";
import type { Task } from "../../shared/types/tasks";
import { useDay, useTaskList, useTasks } from "../../stores";
import type { ExpandedProps } from "../definition";
import { AddField } from "./AddField";
import { LeftoverMenu } from "./Leftovers";
import { TaskList } from "./TaskList";
import { UndoNote } from "./UndoNote";

const WORDS = new Set(["Today", "Yesterday", "Tomorrow"]);

export function TasksExpanded({ widget }: ExpandedProps) {
  const today = useDay((s) => s.today);
  const [picked, setPicked] = useState<string | null>(null);
  const day = picked ?? today;
  const tasks = useTaskList(widget.id);
  const error = useTasks((s) => s.errors[widget.id] ?? null);
  const { open, done } = useMemo(() => splitForDay(tasks, day), [tasks, day]);
  const box = useRef<HTMLDivElement>(null);
  const { width } = useElementSize(box);
  const past = day < today;
  const label = dayLabel(day, today);
  const date = dayKeyToDate(day).toLocaleDateString(undefined, { weekday: "short", day: "numeric", month: "short" });
  const state = open.length + done.length === 0 ? "nothing planned" : open.length === 0 ? "all done" : `${open.length} left`;
  const pick = (key: string) => setPicked(key === today ? null : key);

  return (
    <div className="tasks-expanded" ref={box}>
      <div className="tasks-head">
        <div className="tasks-head-line">
          <h2 className="tasks-day">{label}</h2>
          <span className="tasks-day-meta">
            {WORDS.has(label) ? `${date} · ` : ""}
            {state}
          </span>
          {day !== today && (
            <button type="button" className="link-btn" onClick={() => setPicked(null)}>
              Today
            </button>
          )}
          {day === today && <LeftoverMenu widgetId={widget.id} narrow={width > 0 && width < 420} />}
        </div>
        <DayStrip day={day} today={today} tasks={tasks} pick={pick} />
      </div>
      {past ? (
        <p className="tasks-past-note">Past days can't be changed. Right-click an unfinished task to move it to today.</p>
      ) : (
        <AddField
          key={day}
          widgetId={widget.id}
          day={day}
          placeholder={day === today ? "Add a task for today" : `Add a task for ${label}`}
        />
      )}
      {error && (
        <div className="tasks-error" role="alert">
          {error}
        </div>
      )}
      {open.length + done.length === 0 ? (
        <div className="tile-empty">Nothing planned{day === today ? " for today" : ""}.</div>
      ) : (
        <TaskList widgetId={widget.id} day={day} readOnly={past} />
      )}
      <UndoNote widgetId={widget.id} />
    </div>
  );
}

function DayStrip({ day, today, tasks, pick }: { day: string; today: string; tasks: readonly Task[]; pick: (key: string) => void }) {
  const week = weekOf(day);
  return (
    <div className="day-strip" role="group" aria-label="Pick a day">
      <IconButton label="Previous week" onClick={() => pick(addDays(day, -7))}>
        <ChevronLeft size={14} />
      </IconButton>
      {week.map((key) => {
        const ofDay = tasks.filter((t) => t.day === key);
        const openDot = key < today && ofDay.some((t) => !t.done);
        const date = dayKeyToDate(key);
        const classes = ["day-btn", key === day ? "selected" : "", key === today ? "today" : "", key < today ? "past" : ""];
        return (
          <button
            key={key}
            type="button"
            className={classes.filter(Boolean).join(" ")}
            aria-label={dayLabel(key, today)}
            aria-pressed={key === day}
            onClick={() => pick(key)}
          >
            <span className="day-weekday">{date.toLocaleDateString(undefined, { weekday: "narrow" })}</span>
            <span className="day-num">{date.getDate()}</span>
            <span className={"day-dot" + (openDot ? " open" : ofDay.length > 0 ? " has" : "")} />
          </button>
        );
      })}
      <IconButton label="Next week" onClick={() => pick(addDays(day, 7))}>
        <ChevronRight size={14} />
      </IconButton>
    </div>
  );
}
