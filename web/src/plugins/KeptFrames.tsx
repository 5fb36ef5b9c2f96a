// The kept-frames layer of the panel page. Board tiles of plug-in widgets hold
// only empty placeholders; every plug-in frame of a tile (and the expanded
// view of a kept plug-in) lives here, so that a frame can start before the
// panel opens and keep running after it closes. Each frame is laid over its
// placeholder while the panel shows it.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { useIsPresent } from "motion/react";
import { shellApi } from "../ipc";
import { useBoard } from "../stores";
import type { BoardWidget } from "../shared/types/board";
import type { InstalledPlugin } from "../shared/types/plugins";
import { FRAME_START_DELAY_MS, FrameHost } from "./FrameHost";
import { keptFramesStore, useKeptFrames, viewKey, type WidgetViewName } from "./keptFrames";
import { panelLink } from "./panelLink";
import { usePlugins } from "./store";
import "./plugins.css";

export const WARM_TILES = 6;
export const WARM_RESET_MS = 1500;

const grantOf = (plugin: InstalledPlugin, permission: string) => plugin.grants.find((g) => g.permission === permission)?.state;

export const isUsable = (plugin: InstalledPlugin) => plugin.enabled && !plugin.blocked;

/** A usable plug-in that runs while the panel is closed (background or sound). */
export const isKept = (plugin: InstalledPlugin) =>
  isUsable(plugin) && (grantOf(plugin, "background") === "granted" || grantOf(plugin, "audio:play") === "granted");

export interface KeptFrame {
  key: string;
  plugin: InstalledPlugin;
  widget: BoardWidget;
  view: WidgetViewName;
}

export interface KeptFramesInput {
  widgets: readonly BoardWidget[] | null;
  plugins: readonly InstalledPlugin[] | null;
  paused: Readonly<Record<string, true>>;
  playing: Readonly<Record<string, true>>;
  warm: boolean;
  /** The panel is open. */
  expanded: boolean;
  /** The widget whose expanded view the panel shows, if any. */
  shownWidgetId: string | null;
}

const boardOrder = (a: BoardWidget, b: BoardWidget) => a.page - b.page || a.row - b.row || a.col - b.col;

/** Which frames exist, in board order. */
export function keptFrameList(input: KeptFramesInput): KeptFrame[] {
  const list: KeptFrame[] = [];
  let warmed = 0;
  for (const widget of [...(input.widgets ?? [])].sort(boardOrder)) {
    if (widget.kind !== "plugin") continue;
    const plugin = input.plugins?.find((p) => p.id === widget.pluginId);
    if (!plugin || !isUsable(plugin) || input.paused[plugin.id]) continue;
    const views: WidgetViewName[] = isKept(plugin) && plugin.manifest.widget.expanded ? ["tile", "expanded"] : ["tile"];
    for (const view of views) {
      const key = viewKey(widget.id, view);
      let exists = (input.expanded && view === "tile") || (view === "expanded" && input.shownWidgetId === widget.id);
      if (view === "tile" && input.warm && warmed < WARM_TILES) {
        warmed += 1;
        exists = true;
      }
      if (grantOf(plugin, "audio:play") === "granted" && input.playing[key]) exists = true;
      if (view === "tile" && grantOf(plugin, "background") === "granted") exists = true;
      if (exists) list.push({ key, plugin, widget, view });
    }
  }
  return list;
}

/** Follows "shell://approach": warm at once, cold 1.5 s after the cursor went away. */
function useWarmUp(): void {
  useEffect(() => {
    let reset: ReturnType<typeof setTimeout> | null = null;
    let stop: (() => void) | null = null;
    let live = true;
    shellApi
      .onApproach((side) => {
        if (reset !== null) clearTimeout(reset);
        reset = null;
        if (side !== null && side !== undefined) keptFramesStore.getState().setWarm(true);
        else reset = setTimeout(() => keptFramesStore.getState().setWarm(false), WARM_RESET_MS);
      })
      .then(
        (off) => (live ? (stop = off) : off()),
        (err) => console.error("approach listener failed", err),
      );
    return () => {
      live = false;
      stop?.();
      if (reset !== null) clearTimeout(reset);
    };
  }, []);
}

export interface KeptFramesLayerProps {
  expanded: boolean;
  shownWidgetId: string | null;
  style?: CSSProperties;
}

export function KeptFramesLayer({ expanded, shownWidgetId, style }: KeptFramesLayerProps) {
  useWarmUp();
  const widgets = useBoard((s) => s.widgets);
  const plugins = usePlugins((s) => s.plugins);
  const paused = usePlugins((s) => s.paused);
  const playing = useKeptFrames((s) => s.playing);
  const warm = useKeptFrames((s) => s.warm);
  const layerRef = useRef<HTMLDivElement>(null);
  const list = useMemo(
    () => keptFrameList({ widgets, plugins, paused, playing, warm, expanded, shownWidgetId }),
    [widgets, plugins, paused, playing, warm, expanded, shownWidgetId],
  );
  return (
    <div className="kept-frames" ref={layerRef} style={style}>
      {list.map((entry) => (
        <FrameHolder key={entry.key} entry={entry} expanded={expanded} layer={layerRef} />
      ))}
    </div>
  );
}

function FrameHolder({ entry, expanded, layer }: { entry: KeptFrame; expanded: boolean; layer: React.RefObject<HTMLDivElement | null> }) {
  const slot = useKeptFrames((s) => s.slots[entry.key]);
  const editing = useBoard((s) => s.editing);
  const prompting = usePlugins((s) => s.prompts.length > 0);
  const shown = expanded && !!slot && !editing && !prompting;
  const [placed, setPlaced] = useState<CSSProperties | null>(null);
  const [settled, setSettled] = useState(false);

  useEffect(() => {
    setSettled(false);
    if (!shown || !slot) return;
    let observer: ResizeObserver | null = null;
    const measure = () => {
      const box = layer.current?.getBoundingClientRect();
      if (!box) return;
      const r = slot.getBoundingClientRect();
      const body = slot.closest(".panel-body")?.getBoundingClientRect();
      const side = (d: number) => Math.max(0, Math.round(d));
      const clip = body
        ? `inset(${side(body.top - r.top)}px ${side(r.right - body.right)}px ${side(r.bottom - body.bottom)}px ${side(body.left - r.left)}px)`
        : undefined;
      setPlaced({
        width: r.width,
        height: r.height,
        transform: `translate(${Math.round(r.left - box.left)}px, ${Math.round(r.top - box.top)}px)`,
        clipPath: clip,
      });
      setSettled(true);
    };
    const timer = setTimeout(() => {
      measure();
      if (typeof ResizeObserver !== "undefined") {
        observer = new ResizeObserver(measure);
        observer.observe(slot);
      }
      window.addEventListener("resize", measure);
    }, FRAME_START_DELAY_MS);
    return () => {
      clearTimeout(timer);
      observer?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [shown, slot, layer]);

  const { plugin, widget, view } = entry;
  return (
    <div className={shown && settled ? "kept-frame" : "kept-frame hidden"} style={placed ?? undefined} data-view-key={entry.key}>
      <FrameHost
        plugin={plugin}
        widget={widget}
        view={view}
        hidden={!shown}
        immediate={!expanded}
        onOpenExpanded={view === "tile" ? () => panelLink().openWidget(widget.id) : undefined}
        onClose={view === "expanded" ? () => panelLink().back() : undefined}
      />
    </div>
  );
}

/** The empty place of a widget view's frame: the layer lays the frame over it while it is on screen. */
export function PluginSlot({ widgetId, view }: { widgetId: string; view: WidgetViewName }) {
  const ref = useRef<HTMLDivElement>(null);
  const present = useIsPresent();
  const key = viewKey(widgetId, view);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || !present) return;
    keptFramesStore.getState().setSlot(key, element);
    return () => {
      if (keptFramesStore.getState().slots[key] === element) keptFramesStore.getState().setSlot(key, null);
    };
  }, [key, present]);
  return <div className="plugin-frame-wrap" ref={ref} />;
}
