// Appearance: themes, the pill and the panel, edited live as drafts that the
// appearance stores save shortly after the last change.
import { Moon, Sun, Trash2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { appearanceApi, errorMessage, shellApi } from "../ipc";
import { ConfirmButton } from "../kit";
import { usePlugins } from "../plugins";
import { appearanceStore, panelDraftStore, useAppearance, usePanelDraft } from "../stores";
import type { Fill, GaldrumMode, PanelStyle, PillStyle, TextFont, Theme, TileKind } from "../shared/types/appearance";
import type { MonitorList } from "../shared/types/shell";
import { useElementSize } from "../kit";
import { degrees, horizontal, percent, px, sameValue, vertical } from "./appearanceFormat";
import { ColorField, PanelDrawing, PillDrawing, ThemeArt } from "./appearanceParts";
import { Group, GroupBody, Note, Page, Row, Segmented, Slider, Switch } from "./blocks";

type Tab = "themes" | "tobri" | "panel";

/** Picking a theme keeps the panel's size. */
export function themedPanel(theme: PanelStyle, current: PanelStyle): PanelStyle {
  return { ...theme, width: current.width, height: current.height };
}

export function themeActive(theme: Theme, pill: PillStyle, panel: PanelStyle): boolean {
  return sameValue(theme.theme.pill, pill) && sameValue(themedPanel(theme.theme.panel, panel), panel);
}

function editPill(change: (p: PillStyle) => PillStyle) {
  const draft = appearanceStore.getState().draft;
  if (draft) appearanceStore.getState().edit(change(draft));
}

function editPanel(change: (p: PanelStyle) => PanelStyle) {
  const draft = panelDraftStore.getState().draft;
  if (draft) panelDraftStore.getState().edit(change(draft));
}

function FillEditor(props: { fill: Fill; gradientTo: string; gradientAngle: number; onChange: (fill: Fill) => void }) {
  const { fill, onChange } = props;
  return (
    <>
      <Row title="Fill">
        <Segmented
          label="Fill"
          options={[
            { value: "solid", label: "Solid" },
            { value: "gradient", label: "Gradient" },
          ]}
          value={fill.kind}
          onChange={(kind) => {
            if (kind === fill.kind) return;
            onChange(
              kind === "gradient" && fill.kind === "solid"
                ? { kind: "gradient", from: fill.color, to: props.gradientTo === "same" ? fill.color : props.gradientTo, angle: props.gradientAngle }
                : { kind: "solid", color: fill.kind === "gradient" ? fill.from : "#000000" },
            );
          }}
        />
      </Row>
      {fill.kind === "solid" ? (
        <GroupBody>
          <ColorField label="Color" value={fill.color} onChange={(color) => onChange({ kind: "solid", color })} />
        </GroupBody>
      ) : (
        <GroupBody className="stack">
          <ColorField label="From" value={fill.from} onChange={(from) => onChange({ ...fill, from })} />
          <ColorField label="To" value={fill.to} onChange={(to) => onChange({ ...fill, to })} />
          <Slider label="Angle" min={0} max={360} step={5} value={fill.angle} format={degrees} onChange={(angle) => onChange({ ...fill, angle })} />
        </GroupBody>
      )}
    </>
  );
}

function ThemesTab({ pill, panel, themes, setThemes, setError }: {
  pill: PillStyle;
  panel: PanelStyle;
  themes: Theme[];
  setThemes: (t: Theme[]) => void;
  setError: (e: string | null) => void;
}) {
  const [name, setName] = useState("");
  const anyActive = themes.some((t) => themeActive(t, pill, panel));
  const save = async () => {
    const trimmed = name.trim();
    if (!trimmed) return;
    try {
      const saved = await appearanceApi.saveTheme(trimmed, { pill, panel });
      setThemes([...themes, saved]);
      setName("");
      setError(null);
    } catch (err) {
      setError(errorMessage(err));
    }
  };
  return (
    <>
      <Group desc="A theme styles the tobri and its panel together. Pick one, then fine-tune it in Tobri or Panel.">
        <div className="group-body theme-grid" role="radiogroup" aria-label="Themes">
          {themes.map((t) => {
            const active = themeActive(t, pill, panel);
            return (
              <div key={t.id} className={active ? "theme-card active" : "theme-card"}>
                <button
                  type="button"
                  role="radio"
                  aria-checked={active}
                  aria-label={t.name}
                  className="theme-pick"
                  onClick={() => {
                    appearanceStore.getState().edit(t.theme.pill);
                    panelDraftStore.getState().edit(themedPanel(t.theme.panel, panel));
                  }}
                >
                  <ThemeArt pill={t.theme.pill} panel={t.theme.panel} />
                  <span className="theme-name">{t.name}</span>
                </button>
                {!t.builtin && (
                  <ConfirmButton
                    className="theme-delete"
                    label={`Delete theme ${t.name}`}
                    armedLabel="Click again to delete"
                    icon={<Trash2 size={13} />}
                    action={() =>
                      void appearanceApi.deleteTheme(t.id).then(
                        () => setThemes(themes.filter((x) => x.id !== t.id)),
                        (err) => setError(errorMessage(err)),
                      )
                    }
                  />
                )}
              </div>
            );
          })}
        </div>
      </Group>
      <Group
        title="Save as a theme"
        desc={anyActive ? "Keep the current look as a theme of your own." : "You've customized this look — save it to keep it as a theme."}
      >
        <form
          className="group-body save-theme"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <input
            className="input"
            placeholder="Theme name"
            aria-label="Theme name"
            maxLength={40}
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
          <button type="submit" className="chip primary" disabled={name.trim() === ""}>
            Save theme
          </button>
        </form>
      </Group>
    </>
  );
}

const GALDRUM_TEXT: Record<GaldrumMode, string> = {
  theme: "Each theme decides. Turn the face on or off for this one below.",
  always: "The galdrum shows on every theme, using the face settings below.",
  never: "No galdrum on any theme. Its settings are kept for later.",
};

function DisplayGroup() {
  const current = useAppearance((s) => s.current);
  const [monitors, setMonitors] = useState<MonitorList | null>(null);
  useEffect(() => {
    let live = true;
    shellApi.listMonitors().then(
      (l) => live && setMonitors(l),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  const display = current?.display;
  if (!monitors || monitors.monitors.length < 2 || !display) return null;
  const on = current.overridden;
  return (
    <Group title="This display">
      <Row
        title={`Separate look for ${display.label}`}
        desc={
          on
            ? `Edits apply only to ${display.label}. Turn off to use the shared look here again.`
            : "Edits apply to every display. Turn on to give this display its own look — handy when screens differ in size."
        }
      >
        <Switch
          label={`Separate look for ${display.label}`}
          hideLabel
          checked={on}
          onChange={(next) => void appearanceStore.getState().setSeparateDisplay(next)}
        />
      </Row>
    </Group>
  );
}

function TobriTab({ pill, panel }: { pill: PillStyle; panel: PanelStyle }) {
  const mode = useAppearance((s) => s.current?.galdrum ?? "always");
  const [light, setLight] = useState(false);
  const set = (change: Partial<PillStyle>) => editPill((p) => ({ ...p, ...change }));
  const shown: PillStyle =
    mode === "theme" ? pill : { ...pill, face: { ...pill.face, kind: mode === "always" ? "eyes" : "none" } };
  const faceShows = mode === "always" || (mode === "theme" && pill.face.kind === "eyes");
  const maxRadius = Math.floor(pill.height / 2);
  return (
    <>
      <div className={light ? "preview sticky light" : "preview sticky"}>
        <PillDrawing style={shown} label="Preview of the collapsed tobri" />
        <button
          type="button"
          className="icon-btn preview-switch"
          title={light ? "Preview on a dark wallpaper" : "Preview on a light wallpaper"}
          aria-label={light ? "Preview on a dark wallpaper" : "Preview on a light wallpaper"}
          onClick={() => setLight(!light)}
        >
          {light ? <Moon size={15} /> : <Sun size={15} />}
        </button>
      </div>
      <Group title="Shape">
        <GroupBody className="stack">
          <Slider label="Width" min={120} max={400} value={pill.width} format={px} onChange={(width) => set({ width })} />
          <Slider label="Height" min={20} max={60} value={pill.height} format={px} onChange={(height) => set({ height })} />
          <Slider label="Top radius" min={0} max={maxRadius} value={Math.min(pill.radiusTop, maxRadius)} format={px} onChange={(radiusTop) => set({ radiusTop })} />
          <Slider label="Bottom radius" min={0} max={maxRadius} value={Math.min(pill.radiusBottom, maxRadius)} format={px} onChange={(radiusBottom) => set({ radiusBottom })} />
          <Slider label="Float" min={0} max={16} value={pill.offsetY} format={(v) => (v === 0 ? "Flush" : px(v))} onChange={(offsetY) => set({ offsetY })} />
          <Slider
            label="Shoulders"
            min={0}
            max={16}
            value={pill.shoulders}
            format={(v) => (pill.offsetY > 0 ? "Flush only" : v === 0 ? "Off" : px(v))}
            onChange={(shoulders) => set({ shoulders })}
          />
        </GroupBody>
      </Group>
      <Group title="Fill" aside={<button type="button" className="chip small" onClick={() => set({ fill: panel.background })}>Use the panel's background</button>}>
        <FillEditor fill={pill.fill} gradientTo="#3a3a3c" gradientAngle={90} onChange={(fill) => set({ fill })} />
        <GroupBody>
          <Slider label="Opacity" min={0.1} max={1} step={0.05} value={pill.opacity} format={percent} onChange={(opacity) => set({ opacity })} />
        </GroupBody>
      </Group>
      <Group title="Face" desc="The galdrum's eyes.">
        <Row title="Galdrum" desc={GALDRUM_TEXT[mode]}>
          <Segmented
            label="Galdrum"
            options={[
              { value: "always", label: "Every theme" },
              { value: "theme", label: "Per theme" },
              { value: "never", label: "Off" },
            ]}
            value={mode}
            onChange={(m) => void appearanceStore.getState().setGaldrum(m)}
          />
        </Row>
        {mode === "theme" && (
          <Row title="Face">
            <Segmented
              label="Face"
              options={[
                { value: "none", label: "Off" },
                { value: "eyes", label: "Eyes" },
              ]}
              value={pill.face.kind}
              onChange={(kind) => set({ face: { ...pill.face, kind } })}
            />
          </Row>
        )}
        {faceShows && (
          <GroupBody className="stack">
            <p className="note">Centered while idle; frames the pill's content otherwise. Replaces the cutout.</p>
            <Slider label="Eye size" min={3} max={28} value={pill.face.size} format={px} onChange={(size) => set({ face: { ...pill.face, size } })} />
            <Slider label="Spacing" min={8} max={80} value={pill.face.spacing} format={px} onChange={(spacing) => set({ face: { ...pill.face, spacing } })} />
            <Slider label="Height" min={-1} max={1} step={0.05} value={pill.face.position} format={vertical} onChange={(position) => set({ face: { ...pill.face, position } })} />
            <Slider label="Roundness" min={0} max={1} step={0.05} value={pill.face.roundness} format={percent} onChange={(roundness) => set({ face: { ...pill.face, roundness } })} />
            <ColorField label="Color" value={pill.face.color} onChange={(color) => set({ face: { ...pill.face, color } })} />
          </GroupBody>
        )}
      </Group>
      <Group title="Cutout" desc="A camera-like dot or pill, when the face is off.">
        <Row title="Cutout shape">
          <Segmented
            label="Cutout shape"
            options={[
              { value: "none", label: "None" },
              { value: "circle", label: "Dot" },
              { value: "pill", label: "Pill" },
            ]}
            value={pill.cutout.shape}
            onChange={(shape) => set({ cutout: { ...pill.cutout, shape } })}
          />
        </Row>
        {pill.cutout.shape !== "none" && (
          <GroupBody className="stack">
            <Switch label="Lens highlight" checked={pill.cutout.lens} onChange={(lens) => set({ cutout: { ...pill.cutout, lens } })} />
            <Slider label="Size" min={4} max={16} value={pill.cutout.size} format={px} onChange={(size) => set({ cutout: { ...pill.cutout, size } })} />
            <Slider label="Position" min={-1} max={1} step={0.05} value={pill.cutout.position} format={horizontal} onChange={(position) => set({ cutout: { ...pill.cutout, position } })} />
            <ColorField label="Color" value={pill.cutout.color} onChange={(color) => set({ cutout: { ...pill.cutout, color } })} />
          </GroupBody>
        )}
      </Group>
      <Group title="Shadow and border">
        <GroupBody className="stack">
          <Slider label="Shadow" min={0} max={40} value={pill.shadow.blur} format={(v) => (v === 0 ? "Off" : px(v))} onChange={(blur) => set({ shadow: { ...pill.shadow, blur } })} />
          <Slider label="Strength" min={0} max={1} step={0.05} value={pill.shadow.opacity} format={percent} onChange={(opacity) => set({ shadow: { ...pill.shadow, opacity } })} />
          <Slider label="Border" min={0} max={4} step={0.5} value={pill.border.width} format={(v) => (v === 0 ? "Off" : px(v))} onChange={(width) => set({ border: { ...pill.border, width } })} />
          {pill.border.width > 0 && (
            <ColorField label="Border color" value={pill.border.color} onChange={(color) => set({ border: { ...pill.border, color } })} />
          )}
        </GroupBody>
      </Group>
      <DisplayGroup />
    </>
  );
}

const TILE_KINDS: { value: TileKind; label: string }[] = [
  { value: "tinted", label: "Tinted" },
  { value: "solid", label: "Solid" },
  { value: "outline", label: "Outline" },
  { value: "none", label: "None" },
];

const FONTS: { value: TextFont; label: string }[] = [
  { value: "system", label: "System" },
  { value: "display", label: "Display" },
  { value: "condensed", label: "Condensed" },
  { value: "serif", label: "Serif" },
  { value: "mono", label: "Mono" },
];

function PanelTab({ pill, panel }: { pill: PillStyle; panel: PanelStyle }) {
  const plugins = usePlugins((s) => s.plugins);
  const box = useRef<HTMLDivElement>(null);
  const size = useElementSize(box);
  const set = (change: Partial<PanelStyle>) => editPanel((p) => ({ ...p, ...change }));
  const t = panel.tiles;
  const c = panel.colors;
  const setTiles = (change: Partial<typeof t>) => set({ tiles: { ...t, ...change } });
  const setColors = (change: Partial<typeof c>) => set({ colors: { ...c, ...change } });
  const extra = (plugins ?? []).filter((p) => p.source.kind !== "bundled" && p.blocked === null);
  return (
    <>
      <div className="preview sticky panel-preview" ref={box}>
        <PanelDrawing panel={panel} available={Math.max(100, (size.width > 0 ? size.width : 600) - 24)} />
      </div>
      <Group title="Background" aside={<button type="button" className="chip small" onClick={() => set({ background: pill.fill })}>Use the tobri's fill</button>}>
        <FillEditor fill={panel.background} gradientTo="same" gradientAngle={160} onChange={(background) => set({ background })} />
        <GroupBody>
          <Slider label="Opacity" min={0.3} max={1} step={0.05} value={panel.backgroundOpacity} format={percent} onChange={(backgroundOpacity) => set({ backgroundOpacity })} />
        </GroupBody>
      </Group>
      <Group title="Tiles">
        <Row title="Tile style">
          <Segmented label="Tile style" options={TILE_KINDS} value={t.kind} onChange={(kind) => setTiles({ kind })} />
        </Row>
        <GroupBody className="stack">
          {(t.kind === "tinted" || t.kind === "solid") && (
            <>
              <ColorField label={t.kind === "tinted" ? "Base color" : "Color"} value={t.color} onChange={(color) => setTiles({ color })} />
              <Slider label={t.kind === "tinted" ? "Tint" : "Opacity"} min={0} max={1} step={0.05} value={t.opacity} format={percent} onChange={(opacity) => setTiles({ opacity })} />
            </>
          )}
          <Slider label="Corner radius" min={0} max={32} value={t.radius} format={px} onChange={(radius) => setTiles({ radius })} />
          <Slider label="Padding" min={4} max={24} value={t.padding} format={px} onChange={(padding) => setTiles({ padding })} />
          <Slider label="Spacing" min={0} max={24} value={t.gap} format={px} onChange={(gap) => setTiles({ gap })} />
          <Slider label="Border" min={0} max={3} step={0.5} value={t.borderWidth} format={(v) => (v === 0 ? "Off" : px(v))} onChange={(borderWidth) => setTiles({ borderWidth })} />
          {(t.borderWidth > 0 || t.kind === "outline") && (
            <ColorField label="Border color" value={t.borderColor} onChange={(borderColor) => setTiles({ borderColor })} />
          )}
          <Switch label="Tint the media tile from the album art" checked={panel.albumTint} onChange={(albumTint) => set({ albumTint })} />
        </GroupBody>
      </Group>
      <Group title="Colors">
        <GroupBody className="stack">
          <ColorField label="Text" value={c.text} onChange={(text) => setColors({ text })} />
          <ColorField label="Secondary text" value={c.muted} onChange={(muted) => setColors({ muted })} />
          <ColorField label="Accent" value={c.accent} onChange={(accent) => setColors({ accent })} />
          <Switch label="A color per widget" checked={c.perKind} onChange={(perKind) => setColors({ perKind })} />
          {c.perKind && (
            <>
              <ColorField label="Tasks" value={c.tasks} onChange={(tasks) => setColors({ tasks })} />
              <ColorField label="Notes" value={c.notes} onChange={(notes) => setColors({ notes })} />
              <ColorField label="Focus timer" value={c.timer} onChange={(timer) => setColors({ timer })} />
              <ColorField label="Media" value={c.media} onChange={(media) => setColors({ media })} />
              {extra.map((p) => (
                <ColorField
                  key={p.id}
                  label={p.manifest.name}
                  value={c.plugins[p.id] ?? c.accent}
                  onChange={(color) => setColors({ plugins: { ...c.plugins, [p.id]: color } })}
                />
              ))}
            </>
          )}
        </GroupBody>
      </Group>
      <Group title="Text">
        <Row title="Font">
          <Segmented label="Font" options={FONTS} value={panel.text.font} onChange={(font) => set({ text: { ...panel.text, font } })} />
        </Row>
        <GroupBody className="stack">
          <Slider label="Size" min={0.85} max={1.25} step={0.05} value={panel.text.scale} format={percent} onChange={(scale) => set({ text: { ...panel.text, scale } })} />
          <Switch label="Widget names in color" checked={panel.text.coloredHeaders} onChange={(coloredHeaders) => set({ text: { ...panel.text, coloredHeaders } })} />
          <Switch label="Widget names in capitals" checked={panel.text.uppercaseHeaders} onChange={(uppercaseHeaders) => set({ text: { ...panel.text, uppercaseHeaders } })} />
        </GroupBody>
      </Group>
      <Group title="Size">
        <GroupBody className="stack">
          <Slider label="Width" min={560} max={900} step={10} value={panel.width} format={px} onChange={(width) => set({ width })} />
          <Slider label="Height" min={300} max={520} step={10} value={panel.height} format={px} onChange={(height) => set({ height })} />
          <Slider label="Corner radius" min={0} max={40} value={panel.radius} format={px} onChange={(radius) => set({ radius })} />
          <p className="note">Width and height apply a moment after you stop dragging.</p>
        </GroupBody>
      </Group>
    </>
  );
}

export function AppearancePage() {
  const current = useAppearance((s) => s.current);
  const pill = useAppearance((s) => s.draft);
  const pillError = useAppearance((s) => s.error);
  const panel = usePanelDraft((s) => s.draft);
  const panelError = usePanelDraft((s) => s.error);
  const [tab, setTab] = useState<Tab>("themes");
  const [themes, setThemes] = useState<Theme[]>([]);
  const [themeError, setThemeError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    appearanceApi.listThemes().then(
      (list) => live && setThemes(list),
      (err) => live && setThemeError(errorMessage(err)),
    );
    return () => {
      live = false;
      void appearanceStore.getState().endEdit();
      void panelDraftStore.getState().endEdit();
    };
  }, []);

  // Editing starts as soon as the current appearance is known.
  useEffect(() => {
    if (current === null) return;
    if (appearanceStore.getState().draft === null) appearanceStore.getState().beginEdit();
    if (panelDraftStore.getState().draft === null) panelDraftStore.getState().beginEdit();
  }, [current]);

  const error = pillError ?? panelError ?? themeError;
  return (
    <Page title="Appearance" desc="How the tobri and its panel look. Changes show as you make them.">
      {error !== null && <Note tone="error">{error}</Note>}
      <div className="tabs">
        <Segmented
          label="Area"
          options={[
            { value: "themes", label: "Themes" },
            { value: "tobri", label: "Tobri" },
            { value: "panel", label: "Panel" },
          ]}
          value={tab}
          onChange={setTab}
        />
      </div>
      {pill !== null && panel !== null && (
        <>
          {tab === "themes" && <ThemesTab pill={pill} panel={panel} themes={themes} setThemes={setThemes} setError={setThemeError} />}
          {tab === "tobri" && <TobriTab pill={pill} panel={panel} />}
          {tab === "panel" && <PanelTab pill={pill} panel={panel} />}
        </>
      )}
    </Page>
  );
}
