// The timer's page in the settings window. Every change saves the whole
// settings object with that change.
import { useState, type ReactNode } from "react";
import { errorMessage, timerApi } from "../../ipc";
import type { TimerSettings, TimerSound } from "../../shared/types/timer";
import { timerStore, useTimer } from "../../stores";
import { sliderFill } from "./timerText";

function save(change: Partial<TimerSettings>) {
  const t = timerStore.getState();
  return t.saveSettings({ ...t.settings, ...change });
}

const preview = (sound: TimerSound, volume: number) => void timerApi.previewSound(sound, volume).catch(() => undefined);

export function Slider(props: {
  label: string;
  min: number;
  max: number;
  step: number;
  value: number;
  format: (v: number) => string;
  onChange: (v: number) => void;
}) {
  const { label, min, max, step, value, format, onChange } = props;
  return (
    <div className="row">
    <label className="slider" style={{ "--fill": `${sliderFill(value, min, max)}%` } as React.CSSProperties}>
      <span className="slider-label">{label}</span>
      <input type="range" min={min} max={max} step={step} value={value} aria-label={label} onChange={(e) => onChange(Number(e.target.value))} />
      <output>{format(value)}</output>
    </label>
    </div>
  );
}

function Switch({ label, desc, checked, onChange }: { label: string; desc?: string; checked: boolean; onChange: () => void }) {
  return (
    <Row title={label} desc={desc}>
      <label className="switch">
        <input type="checkbox" checked={checked} aria-label={label} onChange={onChange} />
        <span className="switch-track" />
      </label>
    </Row>
  );
}

function Row({ title, desc, children }: { title: string; desc?: string; children: ReactNode }) {
  return (
    <div className="row">
      <div>
        <div className="row-title">{title}</div>
        {desc && <div className="row-desc">{desc}</div>}
      </div>
      <div className="row-control">{children}</div>
    </div>
  );
}

function Group({ title, desc, children }: { title: string; desc?: string; children: ReactNode }) {
  return (
    <section className="group">
      <div className="group-head">
        <h2>{title}</h2>
        {desc && <p className="row-desc">{desc}</p>}
      </div>
      <div className="group-card">{children}</div>
    </section>
  );
}

const minutes = (ms: number) => Math.round(ms / 60000);

export function TimerSettingsPage() {
  const s = useTimer((state) => state.settings);
  const [importMessage, setImportMessage] = useState<string | null>(null);
  const [exportMessage, setExportMessage] = useState<string | null>(null);
  const customName = s.customSound ? s.customSound.split(/[\\/]/).pop() : null;

  const exportLog = async (format: "csv" | "ics") => {
    try {
      setExportMessage("Saved to " + (await timerApi.exportLog(format, 0)));
    } catch (err) {
      setExportMessage(errorMessage(err));
    }
  };

  return (
    <div className="timer-settings">
      <Group title="Rhythm" desc="A pomodoro is one focus session; after a few, a long break.">
        <Slider label="Focus" min={5} max={120} step={5} value={minutes(s.focusMs)} format={(v) => `${v} min`} onChange={(v) => void save({ focusMs: v * 60000 })} />
        <Slider label="Short break" min={1} max={30} step={1} value={minutes(s.shortBreakMs)} format={(v) => `${v} min`} onChange={(v) => void save({ shortBreakMs: v * 60000 })} />
        <Slider label="Long break" min={5} max={60} step={5} value={minutes(s.longBreakMs)} format={(v) => `${v} min`} onChange={(v) => void save({ longBreakMs: v * 60000 })} />
        <Slider label="Long break every" min={2} max={8} step={1} value={s.roundsPerLongBreak} format={(v) => `${v} rounds`} onChange={(v) => void save({ roundsPerLongBreak: v })} />
        <Slider label="Daily goal" min={0} max={16} step={1} value={s.dailyGoal} format={(v) => (v === 0 ? "Off" : `${v} pomodoros`)} onChange={(v) => void save({ dailyGoal: v })} />
      </Group>
      <Group title="Flow">
        <Switch label="Start breaks automatically" checked={s.autoStartBreaks} onChange={() => void save({ autoStartBreaks: !s.autoStartBreaks })} />
        <Switch label="Start focus automatically after a break" checked={s.autoStartFocus} onChange={() => void save({ autoStartFocus: !s.autoStartFocus })} />
        <Switch
          label="Full-screen break overlay"
          desc="Covers the screen when it's time for a break, so you actually take it."
          checked={s.breakOverlay}
          onChange={() => void save({ breakOverlay: !s.breakOverlay })}
        />
        <Switch
          label="Break suggestions"
          desc="A short idea for each break: stretch, water, look away."
          checked={s.breakTips}
          onChange={() => void save({ breakTips: !s.breakTips })}
        />
      </Group>
      <Group title="Alerts">
        <Switch
          label="Notify when a phase ends"
          desc="A desktop notification, in case the tobri is out of sight."
          checked={s.notify}
          onChange={() => void save({ notify: !s.notify })}
        />
        <Row title="Sound" desc="Plays when a phase ends.">
          <select
            className="input compact"
            aria-label="Sound"
            value={s.sound}
            onChange={async (e) => {
              const sound = e.target.value as TimerSound;
              if (await save({ sound })) preview(sound, s.volume);
            }}
          >
            <option value="bell">Bell</option>
            <option value="soft">Soft</option>
            <option value="digital">Digital</option>
            <option value="system">Desktop sound</option>
            <option value="none">No sound</option>
            {customName && <option value="custom">{customName}</option>}
          </select>
          <button type="button" className="chip small" disabled={s.sound === "none"} onClick={() => preview(s.sound, s.volume)}>
            Play sound
          </button>
        </Row>
        <Row title="Your own sound" desc="MP3, WAV, OGG, FLAC or M4A, up to 30 seconds.">
          <button
            type="button"
            className="chip small"
            onClick={async () => {
              const message = await timerStore.getState().importSound();
              setImportMessage(message);
              const after = timerStore.getState().settings;
              if (message === null && after.sound === "custom" && after.customSound) preview("custom", after.volume);
            }}
          >
            {s.customSound ? "Replace" : "Choose a file"}
          </button>
        </Row>
        {importMessage && <p className="note error">{importMessage}</p>}
        <Slider label="Volume" min={0} max={100} step={5} value={s.volume} format={(v) => `${v}%`} onChange={(v) => void save({ volume: v })} />
        <Switch label="Tick during focus" checked={s.tick} onChange={() => void save({ tick: !s.tick })} />
      </Group>
      <Group title="History">
        <Row title="Export your focus sessions" desc="Saved to your Downloads folder.">
          <button type="button" className="chip small" onClick={() => void exportLog("csv")}>
            CSV
          </button>
          <button
            type="button"
            className="chip small"
            title="Calendar file of your focus sessions (Google Calendar, Outlook…)"
            onClick={() => void exportLog("ics")}
          >
            Calendar
          </button>
        </Row>
        {exportMessage && <p className="note">{exportMessage}</p>}
      </Group>
    </div>
  );
}
