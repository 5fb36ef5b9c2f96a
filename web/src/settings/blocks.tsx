// The building blocks every settings page is made of: page, group, rows,
// notes, segmented controls, sliders and switches.
import type { CSSProperties, ReactNode } from "react";

export function Page({ title, desc, children }: { title: string; desc?: ReactNode; children?: ReactNode }) {
  return (
    <div className="page">
      <header className="page-head">
        <h1>{title}</h1>
        {desc !== undefined && <p>{desc}</p>}
      </header>
      {children}
    </div>
  );
}

export function Group(props: {
  title?: string;
  desc?: ReactNode;
  aside?: ReactNode;
  className?: string;
  children?: ReactNode;
}) {
  const { title, desc, aside, className, children } = props;
  const hasHead = title !== undefined || desc !== undefined || aside !== undefined;
  return (
    <section className={["group", className].filter(Boolean).join(" ")} aria-label={title}>
      {hasHead && (
        <div className="group-head">
          <div>
            {title !== undefined && <h2>{title}</h2>}
            {desc !== undefined && <p className="group-desc">{desc}</p>}
          </div>
          {aside !== undefined && <div className="group-aside">{aside}</div>}
        </div>
      )}
      <div className="group-card">{children}</div>
    </section>
  );
}

export function GroupBody({ children, className }: { children?: ReactNode; className?: string }) {
  return <div className={["group-body", className].filter(Boolean).join(" ")}>{children}</div>;
}

export function Row(props: {
  icon?: ReactNode;
  title: ReactNode;
  desc?: ReactNode;
  descTone?: "error";
  className?: string;
  children?: ReactNode;
  onPointerEnter?: () => void;
  onPointerLeave?: () => void;
}) {
  const { icon, title, desc, descTone, className, children, onPointerEnter, onPointerLeave } = props;
  return (
    <div className={["row", className].filter(Boolean).join(" ")} onPointerEnter={onPointerEnter} onPointerLeave={onPointerLeave}>
      {icon !== undefined && <span className="row-icon">{icon}</span>}
      <div className="row-text">
        <div className="row-title">{title}</div>
        {desc !== undefined && desc !== null && desc !== "" && (
          <div className={["row-desc", descTone].filter(Boolean).join(" ")}>{desc}</div>
        )}
      </div>
      {children !== undefined && <div className="row-control">{children}</div>}
    </div>
  );
}

/** A row whose whole area is the label of its switch. */
export function ToggleRow(props: {
  icon?: ReactNode;
  title: ReactNode;
  desc?: ReactNode;
  checked: boolean;
  disabled?: boolean;
  onChange: (checked: boolean) => void;
}) {
  const { icon, title, desc, checked, disabled, onChange } = props;
  return (
    <label className={["row", "toggle-row", disabled ? "disabled" : ""].filter(Boolean).join(" ")}>
      {icon !== undefined && <span className="row-icon">{icon}</span>}
      <div className="row-text">
        <div className="row-title">{title}</div>
        {desc !== undefined && desc !== null && desc !== "" && <div className="row-desc">{desc}</div>}
      </div>
      <span className="row-control">
        <span className={["switch", disabled ? "disabled" : ""].filter(Boolean).join(" ")}>
          <input
            type="checkbox"
            role="switch"
            checked={checked}
            disabled={disabled}
            onChange={(e) => onChange(e.target.checked)}
          />
          <span className="switch-track" />
        </span>
      </span>
    </label>
  );
}

export function Note({ tone, children }: { tone?: "error"; children?: ReactNode }) {
  return (
    <p className={["note", tone].filter(Boolean).join(" ")} role={tone === "error" ? "alert" : undefined}>
      {children}
    </p>
  );
}

export interface SegmentOption<T extends string> {
  value: T;
  label: string;
}

export function Segmented<T extends string>(props: {
  label: string;
  options: readonly SegmentOption<T>[];
  value: T;
  onChange: (value: T) => void;
  disabled?: boolean;
}) {
  const { label, options, value, onChange, disabled } = props;
  return (
    <div className="segmented" role="radiogroup" aria-label={label}>
      {options.map((o) => (
        <button
          key={o.value}
          type="button"
          role="radio"
          aria-checked={o.value === value}
          className={o.value === value ? "active" : undefined}
          disabled={disabled}
          onClick={() => onChange(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

/** The filled share of a range in percent. */
export function fillPercent(value: number, min: number, max: number): number {
  if (max <= min) return 0;
  return Math.min(100, Math.max(0, ((value - min) / (max - min)) * 100));
}

export function Slider(props: {
  label: string;
  min: number;
  max: number;
  step?: number;
  value: number;
  format: (value: number) => string;
  onChange: (value: number) => void;
}) {
  const { label, min, max, step = 1, value, format, onChange } = props;
  const shown = Math.min(max, Math.max(min, value));
  return (
    <label className="slider" style={{ "--fill": `${fillPercent(shown, min, max)}%` } as CSSProperties}>
      <span className="slider-label">{label}</span>
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={shown}
        aria-label={label}
        onChange={(e) => onChange(Number(e.target.value))}
      />
      <output>{format(shown)}</output>
    </label>
  );
}

export function Switch(props: {
  label: string;
  hideLabel?: boolean;
  checked: boolean;
  disabled?: boolean;
  onChange: (checked: boolean) => void;
}) {
  const { label, hideLabel, checked, disabled, onChange } = props;
  return (
    <label className={["switch", disabled ? "disabled" : ""].filter(Boolean).join(" ")}>
      {!hideLabel && <span className="switch-label">{label}</span>}
      <input
        type="checkbox"
        role="switch"
        aria-label={hideLabel ? label : undefined}
        checked={checked}
        disabled={disabled}
        onChange={(e) => onChange(e.target.checked)}
      />
      <span className="switch-track" />
    </label>
  );
}
