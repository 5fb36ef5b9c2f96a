// ProgressRing: a track circle and a value circle drawn clockwise from
// 12 o'clock over the progress share of its circumference, content centred.
import type { ReactNode } from "react";

export interface RingGeometry {
  radius: number;
  circumference: number;
  /** Stroke dash offset that leaves the value arc visible. */
  dashOffset: number;
  progress: number;
}

export function ringGeometry(size: number, stroke: number, progress: number): RingGeometry {
  const radius = (size - stroke) / 2;
  const circumference = 2 * Math.PI * radius;
  const clamped = Number.isFinite(progress) ? Math.min(1, Math.max(0, progress)) : 0;
  return { radius, circumference, dashOffset: circumference * (1 - clamped), progress: clamped };
}

export interface ProgressRingProps {
  size: number;
  stroke: number;
  progress: number;
  children?: ReactNode;
}

export function ProgressRing({ size, stroke, progress, children }: ProgressRingProps) {
  const g = ringGeometry(size, stroke, progress);
  const c = size / 2;
  return (
    <div className="ring" style={{ width: size, height: size }}>
      <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} aria-hidden="true">
        <circle className="ring-track" cx={c} cy={c} r={g.radius} fill="none" strokeWidth={stroke} />
        {g.progress > 0 && (
          <circle
            className="ring-value"
            cx={c}
            cy={c}
            r={g.radius}
            fill="none"
            strokeWidth={stroke}
            strokeLinecap="round"
            strokeDasharray={g.circumference}
            strokeDashoffset={g.dashOffset}
            transform={`rotate(-90 ${c} ${c})`}
          />
        )}
      </svg>
      {children !== undefined && <div className="ring-content">{children}</div>}
    </div>
  );
}
