// The open panel: the header (page dots and actions) and one view at a time
// (grid, expanded widget, stats, hide confirmation).
import { AnimatePresence, motion } from "motion/react";
import { ChartColumn, Check, Download, EyeOff, Pencil, Settings } from "lucide-react";
import { useEffect, useState } from "react";
import { IconButton, MENU_AREA_ATTRIBUTE } from "../kit";
import { openSettings, shellApi } from "../ipc";
import { boardStore, useBoard } from "../stores/board";
import { ExpandedView, PageDots, Pager } from "../board";
import { StatsView } from "../stats";
import { useView, viewStore, type PanelView } from "./viewStore";
import { useWaitingUpdate } from "./updates";
import { AlarmPrompts } from "./AlarmPrompts";

const EASE = [0.22, 1, 0.36, 1] as const;

export function Panel() {
  const view = useView((s) => s.view);
  const page = useView((s) => s.page);
  const dir = useView((s) => s.dir);
  const widgets = useBoard((s) => s.widgets);
  const error = useBoard((s) => s.error);
  const editing = useBoard((s) => s.editing);
  const update = useWaitingUpdate();

  // A widget view whose widget left the board shows the grid.
  const widget = view.name === "widget" ? widgets?.find((w) => w.id === view.widgetId) : undefined;
  const resolved: PanelView = view.name === "widget" && !widget ? { name: "grid" } : view;

  // Edit mode lives only while the grid shows and the panel is open.
  useEffect(() => {
    if (resolved.name !== "grid" && boardStore.getState().editing) boardStore.getState().setEditing(false);
  }, [resolved.name]);
  useEffect(() => () => boardStore.getState().setEditing(false), []);

  const setPage = viewStore.getState().setPage;
  const loaded = widgets !== null;
  const onGrid = resolved.name === "grid";

  const toggleEdit = () => {
    const next = !editing;
    boardStore.getState().setEditing(next);
    if (next) shellApi.pin().catch((err) => console.error("pin failed", err));
  };

  return (
    <div className="panel" {...{ [MENU_AREA_ATTRIBUTE]: "" }}>
      <header className="panel-header">
        <div className="panel-header-left">{onGrid && loaded && <PageDots page={page} setPage={setPage} />}</div>
        <div className="panel-actions">
          {onGrid && loaded && widgets.length > 0 && (
            <button type="button" className={"header-btn" + (editing ? " primary" : "")} onClick={toggleEdit}>
              {editing ? <Check size={14} /> : <Pencil size={13} />}
              <span>{editing ? "Done" : "Edit layout"}</span>
            </button>
          )}
          {update && (
            <button
              type="button"
              className="header-btn primary"
              title={"Tobri Galdrum " + update.version + " is ready"}
              onClick={() => void openSettings("about")}
            >
              <Download size={13} />
              <span>Update</span>
            </button>
          )}
          {resolved.name !== "stats" && (
            <IconButton label="Stats" onClick={() => viewStore.getState().show({ name: "stats" })}>
              <ChartColumn size={15} />
            </IconButton>
          )}
          <IconButton label="Settings" onClick={() => void openSettings()}>
            <Settings size={15} />
          </IconButton>
          <IconButton label="Hide tobri" onClick={() => viewStore.getState().show({ name: "hide" })}>
            <EyeOff size={15} />
          </IconButton>
        </div>
      </header>
      <div className="panel-body">
        <AnimatePresence mode="wait" initial={false}>
          <motion.div
            key={resolved.name === "widget" ? "widget:" + resolved.widgetId : resolved.name}
            className="panel-view"
            initial={{ opacity: 0, y: 4 }}
            animate={{ opacity: 1, y: 0, transition: { duration: 0.16, ease: EASE } }}
            exit={{ opacity: 0, transition: { duration: 0.08 } }}
          >
            {resolved.name === "grid" &&
              (loaded ? (
                <Pager page={page} dir={dir} setPage={setPage} open={(w) => viewStore.getState().show({ name: "widget", widgetId: w.id })} />
              ) : error ? (
                <div className="board-failed">
                  <p>Couldn't load your widgets.</p>
                  <p className="error">{error}</p>
                  <button type="button" className="chip small" onClick={() => void boardStore.getState().load()}>
                    Retry
                  </button>
                </div>
              ) : null)}
            {resolved.name === "widget" && widget && <ExpandedView widget={widget} back={() => viewStore.getState().back()} />}
            {resolved.name === "stats" && <StatsView onBack={() => viewStore.getState().back()} />}
            {resolved.name === "hide" && <HideConfirm />}
          </motion.div>
        </AnimatePresence>
      </div>
      <AlarmPrompts />
    </div>
  );
}

function HideConfirm() {
  const [label, setLabel] = useState<string | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    shellApi.getHotkey().then(
      (hotkey) => live && setLabel(hotkey.off || !hotkey.label ? null : hotkey.label),
      () => live && setLabel(null),
    );
    return () => {
      live = false;
    };
  }, []);
  if (label === undefined) return null;
  return (
    <div className="hide-confirm">
      <h2>Hide the tobri?</h2>
      {label ? (
        <p>
          Bring it back anytime with <kbd>{label}</kbd> or from the tray icon.
        </p>
      ) : (
        <p>Bring it back anytime from the Tobri Galdrum icon in the system tray.</p>
      )}
      <div className="hide-actions">
        <button type="button" className="chip" onClick={() => viewStore.getState().back()}>
          Cancel
        </button>
        <button
          type="button"
          className="chip"
          title="It comes back by itself"
          onClick={() => shellApi.snooze().catch((err) => console.error("snooze failed", err))}
        >
          For 10 minutes
        </button>
        <button
          type="button"
          className="chip primary"
          autoFocus
          onClick={() => shellApi.hide().catch((err) => console.error("hide failed", err))}
        >
          Hide
        </button>
      </div>
    </div>
  );
}
