// The panel's stats view: four weeks of focus, tasks and plug-in metrics, as
// a hero row, a heat map of focus minutes and one card per series.
import { ArrowLeft, Flame } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { errorMessage, statsApi } from "../ipc";
import { IconButton } from "../kit";
import { dayKeyToDate } from "../shared/dayKeys";
import type { StatSeries } from "../shared/types/stats";
import { isKindPresent, tasksStore, useBoard, useDay, useTasks, useTimer } from "../stores";
import { buildSeries, heatOpacity, statsDays, streakOf, valueText, weekTotal, type Series } from "./series";
import "./stats.css";

export interface StatsViewProps {
  /** Back to the grid. */
  onBack: () => void;
}

export function StatsView({ onBack }: StatsViewProps) {
  const today = useDay((s) => s.today);
  const startHour = useDay((s) => s.startHour);
  const timerPresent = useBoard((s) => isKindPresent(s, "timer"));
  const tasksPresent = useBoard((s) => isKindPresent(s, "tasks"));
  const taskWidgetIds = useBoard((s) => (s.widgets ?? []).filter((w) => w.kind === "tasks").map((w) => w.id).join(","));
  const history = useTimer((s) => s.history);
  const lists = useTasks((s) => s.lists);
  const [metrics, setMetrics] = useState<StatSeries[]>([]);
  const [error, setError] = useState<string | null>(null);
  const days = useMemo(() => statsDays(today), [today]);

  useEffect(() => {
    let live = true;
    statsApi.summary(days[0]!).then(
      (list) => live && (setMetrics(list), setError(null)),
      (err) => live && setError(errorMessage(err)),
    );
    return () => {
      live = false;
    };
  }, [days]);

  useEffect(() => {
    for (const id of taskWidgetIds.split(",")) {
      if (id && tasksStore.getState().lists[id] === undefined) void tasksStore.getState().load(id);
    }
  }, [taskWidgetIds]);

  const series = useMemo(
    () =>
      buildSeries({
        days,
        startHour,
        timerPresent,
        tasksPresent,
        history,
        taskLists: taskWidgetIds.split(",").filter(Boolean).map((id) => lists[id] ?? []),
        metrics,
      }),
    [days, startHour, timerPresent, tasksPresent, history, lists, taskWidgetIds, metrics],
  );
  const focus = series.find((s) => s.key === "focus");
  const tasks = series.find((s) => s.key === "tasks");
  const last = (s: Series) => s.values[s.values.length - 1] ?? 0;

  return (
    <div className="stats-view">
      <header className="stats-header">
        <IconButton label="Back (Esc)" onClick={onBack}>
          <ArrowLeft size={15} />
        </IconButton>
        <h2>Stats</h2>
      </header>
      {error && (
        <div className="field-error" role="alert">
          {error}
        </div>
      )}
      <div className="stats-scroll scroll">
        {(focus || tasks) && (
          <div className="stats-hero">
            {focus && <Hero label="Focus today" value={valueText(last(focus), "minutes")} />}
            {tasks && <Hero label="Tasks done" value={valueText(last(tasks), "count")} />}
            {focus && (
              <Hero
                label="Focus streak"
                value={
                  <>
                    <Flame size={18} className="flame" />
                    {streakOf(focus.values)}
                  </>
                }
              />
            )}
          </div>
        )}
        {focus && <HeatMap days={days} values={focus.values} />}
        {series.length === 0 ? (
          <p className="stats-empty">Add a Timer or Tasks widget, or a plugin that records stats, to see them here.</p>
        ) : (
          <div className="stats-cards">
            {series.map((s) => (
              <SeriesCard key={s.key} series={s} days={days} />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

function Hero({ label, value }: { label: string; value: React.ReactNode }) {
  return (
    <div className="stats-hero-item">
      <div className="stats-hero-value">{value}</div>
      <div className="stats-hero-label">{label}</div>
    </div>
  );
}

function HeatMap({ days, values }: { days: readonly string[]; values: readonly number[] }) {
  const max = Math.max(1, ...values);
  return (
    <div className="heat-map" role="img" aria-label="Focus minutes, last 4 weeks">
      {days.map((day, i) => {
        const v = values[i] ?? 0;
        const opacity = heatOpacity(v, max);
        return (
          <span
            key={day}
            className={"heat-cell" + (opacity === null ? " empty" : "")}
            style={opacity === null ? undefined : { opacity }}
            title={`${day}: ${valueText(v, "minutes")}`}
          />
        );
      })}
    </div>
  );
}

function SeriesCard({ series, days }: { series: Series; days: readonly string[] }) {
  const values = series.values;
  const today = values[values.length - 1] ?? 0;
  const streak = streakOf(values);
  const week = values.slice(-7);
  const weekDays = days.slice(-7);
  const max = Math.max(...week);
  return (
    <article className="stats-card">
      <header className="stats-card-head">
        <span className="stats-card-label">{series.label}</span>
        <span className="stats-card-source">{series.source}</span>
      </header>
      <div className="stats-card-line">
        <span className="stats-card-value">{valueText(today, series.unit)}</span>
        <span className="stats-card-muted">today</span>
        <span className="stats-card-muted">· {valueText(weekTotal(values), series.unit)} this week</span>
        {streak > 1 && (
          <span className="stats-card-streak" title={`${streak}-day streak`}>
            <Flame size={12} />
            {streak}
          </span>
        )}
      </div>
      <div className="bars" role="img" aria-label={`${series.label}, last 7 days`}>
        {week.map((v, i) => (
          <div className="bar-col" key={weekDays[i]} title={valueText(v, series.unit)}>
            <div className="bar-track">
              <div className="bar" style={{ height: `${max === 0 ? 0 : (v / max) * 100}%` }} />
            </div>
            <span className="bar-label" aria-hidden="true">
              {dayKeyToDate(weekDays[i]!).toLocaleDateString(undefined, { weekday: "narrow" })}
            </span>
            <span className="visually-hidden">{valueText(v, series.unit)}</span>
          </div>
        ))}
      </div>
    </article>
  );
}
