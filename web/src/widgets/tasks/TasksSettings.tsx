// The tasks kind's section of the settings window: when a new day starts.
import { dayStartHourLabel } from "../../shared/dayKeys";
import { dayStore, useDay } from "../../stores";

const HOURS = [0, 1, 2, 3, 4, 5, 6];

export function TasksSettings() {
  const hour = useDay((s) => s.startHour);
  return (
    <section className="settings-group">
      <h3>Your day</h3>
      <div className="settings-row">
        <div className="settings-row-text">
          <div className="settings-row-title">New day starts at</div>
          <div className="settings-row-desc">Up late? Tasks stay on “today” until this hour.</div>
        </div>
        <select
          className="input compact"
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
    </section>
  );
}
