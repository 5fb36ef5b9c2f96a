// The tasks kind's section of the settings window: when a new day starts.
import { dayStartHourLabel } from "../../shared/dayKeys";
import { dayStore, useDay } from "../../stores";

const HOURS = [0, 1, 2, 3, 4, 5, 6];

export function TasksSettings() {
  const hour = useDay((s) => s.startHour);
  return (
    <section className="group">
      <div className="group-head">
        <h2>Your day</h2>
      </div>
      <div className="group-card">
      <div className="row">
        <div>
          <div className="row-title">New day starts at</div>
          <div className="row-desc">Up late? Tasks stay on “today” until this hour.</div>
        </div>
        <select
          className="input compact row-control"
          aria-label="New day starts at"
          value={hour}
          onChange={(e) => void dayStore.getState().setStartHour(Number(e.target.value)).catch(() => undefined)}
        >
          {HOURS.map((h) => (
            <option key={h} value={h}>
              {dayStartHourLabel(h)}
            </option>
          ))}
        </select>
      </div>
      </div>
    </section>
  );
}
