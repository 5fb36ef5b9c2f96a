// Today's pomodoros and minutes, the streak, the goal and a seven-day chart.
import { Flame } from "lucide-react";
import { dayKeyToDate } from "../../shared/dayKeys";
import { useDay, useTimer } from "../../stores";
import { daysSeries, focusStreak } from "./timerText";

export function StatsStrip() {
  const history = useTimer((s) => s.history);
  const goal = useTimer((s) => s.settings.dailyGoal);
  const today = useDay((s) => s.today);
  const startHour = useDay((s) => s.startHour);
  const days = daysSeries(history, today, startHour, 7);
  const now = days[days.length - 1]!;
  const streak = focusStreak(history, today, startHour);
  const max = Math.max(1, ...days.map((d) => d.minutes));
  return (
    <div className="timer-stats">
      <div className="timer-stats-line">
        <span>
          <b>{now.pomodoros}</b>
          {goal > 0 ? `/${goal}` : ""} today
        </span>
        <span className="muted">{now.minutes} min</span>
        {streak > 0 && (
          <span className="timer-streak" title={`${streak}-day streak`}>
            <Flame size={12} />
            {streak}
          </span>
        )}
        {goal > 0 && now.pomodoros >= goal && <span className="badge goal-met">Goal met</span>}
      </div>
      <div className="bars" role="img" aria-label="Focus minutes, last 7 days">
        {days.map((d) => (
          <div className="bar-col" key={d.day} title={`${d.minutes} min, ${d.pomodoros} pomodoros`}>
            <div className="bar-track">
              <div className="bar" style={{ height: `${(d.minutes / max) * 100}%` }} />
            </div>
            <span className="bar-label" aria-hidden="true">
              {dayKeyToDate(d.day).toLocaleDateString(undefined, { weekday: "narrow" })}
            </span>
            <span className="visually-hidden">{`${d.minutes} minutes, ${d.pomodoros} pomodoros`}</span>
          </div>
        ))}
      </div>
    </div>
  );
}
