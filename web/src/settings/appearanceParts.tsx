// Pieces of the Appearance page: the colour field and the drawings of the
// pill, the panel and the theme cards.
import { useEffect, useState, type CSSProperties } from "react";
import type { Fill, PanelStyle, PillStyle, TileKind } from "../shared/types/appearance";
import { FONT_STACKS } from "../theme";
import { SWATCHES, colorWhileTyping, parseColor } from "./appearanceFormat";

export function ColorField({ label, value, onChange }: { label: string; value: string; onChange: (color: string) => void }) {
  const [text, setText] = useState(value);
  useEffect(() => setText(value), [value]);
  const commit = () => {
    const color = parseColor(text);
    if (color !== null && color !== value) onChange(color);
    setText(color ?? value);
  };
  return (
    <div className="color-field" role="group" aria-label={label}>
      <span className="color-label">{label}</span>
      <div className="swatches">
        {SWATCHES.map((s) => (
          <button
            key={s}
            type="button"
            className="swatch"
            style={{ background: s }}
            title={s}
            aria-label={`${label} ${s}`}
            aria-pressed={s === value}
            onClick={() => onChange(s)}
          />
        ))}
      </div>
      <span className="swatch current" style={{ background: value }} aria-hidden />
      <input
        className="input compact hex"
        aria-label={`${label} hex`}
        maxLength={7}
        value={text}
        spellCheck={false}
        onChange={(e) => {
          setText(e.target.value);
          const color = colorWhileTyping(e.target.value);
          if (color !== null && color !== value) onChange(color);
        }}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === "Enter") commit();
        }}
      />
    </div>
  );
}

export function fillCss(fill: Fill): string {
  return fill.kind === "solid" ? fill.color : `linear-gradient(${fill.angle}deg, ${fill.from}, ${fill.to})`;
}

function atShare(color: string, share: number): string {
  return `color-mix(in srgb, ${color} ${Math.round(share * 100)}%, transparent)`;
}

/** The collapsed pill at a scale. */
export function PillDrawing({ style, scale = 1, label }: { style: PillStyle; scale?: number; label?: string }) {
  const s = scale;
  const height = Math.max(s === 1 ? style.height : 5, style.height * s);
  const faceShows = style.face.kind === "eyes";
  const eye = style.face.size * s;
  const pill: CSSProperties = {
    width: style.width * s,
    height,
    marginTop: style.offsetY * s,
    background: fillCss(style.fill),
    opacity: style.opacity,
    borderRadius: `${style.radiusTop * s}px ${style.radiusTop * s}px ${style.radiusBottom * s}px ${style.radiusBottom * s}px`,
    border: style.border.width > 0 ? `${Math.max(1, style.border.width * s)}px solid ${style.border.color}` : undefined,
    boxShadow: style.shadow.blur > 0 && s === 1 ? `0 4px ${style.shadow.blur}px rgba(0,0,0,${style.shadow.opacity})` : undefined,
  };
  return (
    <div className="pill-drawing" style={pill} role={label ? "img" : undefined} aria-label={label}>
      {s === 1 && faceShows && (
        <div className="pill-eyes" style={{ gap: style.face.spacing - eye, transform: `translateY(${style.face.position * (style.height / 3)}px)` }}>
          {[0, 1].map((i) => (
            <span
              key={i}
              style={{
                width: eye,
                height: eye,
                background: style.face.color,
                borderRadius: `${style.face.roundness * 50}%`,
              }}
            />
          ))}
        </div>
      )}
      {s === 1 && !faceShows && style.cutout.shape !== "none" && (
        <span
          className={`pill-cutout ${style.cutout.shape}${style.cutout.lens ? " lens" : ""}`}
          style={{
            width: style.cutout.shape === "pill" ? style.cutout.size * 2.4 : style.cutout.size,
            height: style.cutout.size,
            background: style.cutout.color,
            left: `calc(50% + ${style.cutout.position * (style.width / 2 - style.cutout.size * 2)}px)`,
          }}
        />
      )}
    </div>
  );
}

const KIND_COLORS = (p: PanelStyle) =>
  p.colors.perKind ? [p.colors.tasks, p.colors.media, p.colors.notes, p.colors.timer] : Array(4).fill(p.colors.accent);

function tileLook(kind: TileKind, tile: string, hue: string, opacity: number): CSSProperties {
  switch (kind) {
    case "tinted":
      return { background: `color-mix(in srgb, ${hue} ${Math.round(opacity * 30)}%, ${tile})` };
    case "solid":
      return { background: atShare(tile, opacity) };
    case "outline":
      return { background: "transparent" };
    case "none":
      return { background: "transparent", borderBottom: `2px solid ${hue}` };
  }
}

/** A theme card's art: the pill at a quarter over a miniature panel with four tiles. */
export function ThemeArt({ pill, panel }: { pill: PillStyle; panel: PanelStyle }) {
  const q = 0.25;
  const hues = KIND_COLORS(panel);
  const t = panel.tiles;
  return (
    <div className="theme-art">
      <PillDrawing style={pill} scale={q} />
      <div
        className="theme-art-panel"
        style={{
          background: fillCss(panel.background),
          opacity: panel.backgroundOpacity,
          borderRadius: `0 0 ${panel.radius * q}px ${panel.radius * q}px`,
          gap: Math.max(2, t.gap / 3),
        }}
      >
        {hues.map((hue, i) => (
          <span
            key={i}
            style={{
              ...tileLook(t.kind, t.color, hue, t.opacity),
              borderRadius: Math.min(t.radius / 3, 6),
              border: t.borderWidth > 0 || t.kind === "outline" ? `1px solid ${t.kind === "outline" ? hue : t.borderColor}` : undefined,
            }}
          />
        ))}
      </div>
    </div>
  );
}

const SAMPLE_TILES = [
  { title: "Tasks", col: 1, row: 1, w: 5, h: 6, hue: "tasks" },
  { title: "Focus timer", col: 6, row: 1, w: 3, h: 3, hue: "timer", big: "25:00" },
  { title: "Media", col: 6, row: 4, w: 3, h: 3, hue: "media" },
  { title: "Notes", col: 9, row: 1, w: 4, h: 6, hue: "notes" },
] as const;

/** The open panel with sample tiles, scaled to fit. */
export function PanelDrawing({ panel, available }: { panel: PanelStyle; available: number }) {
  const scale = Math.min(1, available / panel.width, 230 / panel.height);
  const t = panel.tiles;
  const hueOf = (hue: string) => (panel.colors.perKind ? (panel.colors as unknown as Record<string, string>)[hue] : panel.colors.accent);
  return (
    <div className="panel-drawing-box" style={{ height: panel.height * scale }}>
      <div
        className="panel-drawing"
        role="img"
        aria-label="Preview of the open panel"
        style={{
          width: panel.width,
          height: panel.height,
          transform: `scale(${scale})`,
          background: fillCss(panel.background),
          borderRadius: `0 0 ${panel.radius}px ${panel.radius}px`,
          color: panel.colors.text,
          fontFamily: FONT_STACKS[panel.text.font],
          fontSize: 13 * panel.text.scale,
          left: `calc(50% - ${panel.width / 2}px)`,
        }}
      >
        <div className="panel-drawing-bg" style={{ opacity: panel.backgroundOpacity }} />
        <div className="panel-drawing-head">
          {[0, 1, 2].map((i) => (
            <span key={i} className="chip-sample" style={{ background: atShare(panel.colors.text, 0.1) }} />
          ))}
        </div>
        <div className="panel-drawing-grid" style={{ gap: t.gap, padding: t.gap }}>
          {SAMPLE_TILES.map((tile) => {
            const hue = hueOf(tile.hue);
            return (
              <div
                key={tile.title}
                className="panel-drawing-tile"
                style={{
                  gridColumn: `${tile.col} / span ${tile.w}`,
                  gridRow: `${tile.row} / span ${tile.h}`,
                  ...tileLook(t.kind, t.color, hue, t.opacity),
                  borderRadius: t.radius,
                  padding: t.padding,
                  border: t.borderWidth > 0 || t.kind === "outline" ? `${Math.max(1, t.borderWidth)}px solid ${t.borderColor}` : undefined,
                }}
              >
                <div
                  className="panel-drawing-tile-head"
                  style={{
                    color: panel.text.coloredHeaders ? hue : panel.colors.muted,
                    textTransform: panel.text.uppercaseHeaders ? "uppercase" : undefined,
                  }}
                >
                  {tile.title}
                </div>
                {"big" in tile ? (
                  <div className="panel-drawing-big">{tile.big}</div>
                ) : (
                  <>
                    <span className="line" style={{ background: atShare(panel.colors.muted, 0.35) }} />
                    <span className="line short" style={{ background: atShare(panel.colors.muted, 0.25) }} />
                  </>
                )}
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
