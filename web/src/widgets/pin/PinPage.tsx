// The pinned widget page: one built-in widget's tile in a window of its own,
// with a grip that moves the window, a button that sends the widget back into
// the panel and a corner that resizes the window. The widget id is the page's
// fragment, percent-decoded.
import { ArrowUp } from "lucide-react";
import { useEffect, type PointerEvent as ReactPointerEvent } from "react";
import { useStore } from "zustand";
import { ErrorBoundary } from "../../kit";
import { startResizeDragging } from "../../platform";
import { boardStore, useBoard } from "../../stores/board";
import { usePanelStyleInUse } from "../../stores/appearance";
import { usePanelTheme } from "../../theme";
import { pluginHueStyle } from "../../theme/variables";
import { pinDragStore, pinnedWidget, saveWidget } from "./start";

export function pinnedWidgetId(): string {
  const raw = location.hash.replace(/^#/, "");
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}

/** Right clicks open no menu, except where text is typed. */
function useNoContextMenu(): void {
  useEffect(() => {
    const onMenu = (event: MouseEvent) => {
      const target = event.target as Element | null;
      if (!target?.closest?.("input, textarea, [contenteditable='true'], [contenteditable='']")) event.preventDefault();
    };
    document.addEventListener("contextmenu", onMenu);
    return () => document.removeEventListener("contextmenu", onMenu);
  }, []);
}

const nothing = () => {};

export function PinPage({ id = pinnedWidgetId() }: { id?: string }) {
  usePanelTheme();
  useNoContextMenu();
  const widgets = useBoard((s) => s.widgets);
  const disabledKinds = useBoard((s) => s.disabledKinds);
  const error = useBoard((s) => s.error);
  const dragging = useStore(pinDragStore, (s) => s.dragging);
  const panelStyle = usePanelStyleInUse();

  // Nothing shows until the widget is on the board and has a definition.
  const found = pinnedWidget(widgets, id, disabledKinds);
  if (!found) return null;
  const { widget, definition } = found;
  const { Tile: Body, title } = definition;
  const hue = panelStyle ? pluginHueStyle(panelStyle, widget) : null;
  const ghost = !widget.pin || dragging;

  const move = async (event: ReactPointerEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const grab = { w: window.innerWidth, h: window.innerHeight, x: event.clientX, y: event.clientY };
    // The save goes out first, but the drag does not wait for it: the back end
    // follows the pointer from its first look on, and a quick drag is over
    // before a save comes back.
    const saving = saveWidget(definition);
    await boardStore.getState().movePin(widget, grab);
    await saving;
  };

  const sendBack = async () => {
    await saveWidget(definition);
    await boardStore.getState().unpin(widget);
  };

  const resize = (event: ReactPointerEvent) => {
    if (event.button !== 0) return;
    event.preventDefault();
    startResizeDragging("SouthEast").catch((err) => console.error("resize failed", err));
  };

  return (
    <div className={"pin" + (ghost ? " ghost" : "")} data-layer={widget.pin?.layer}>
      <div className={`tile kind-${widget.kind} pin-tile`} style={hue ?? undefined}>
        <div className="tile-body">
          <ErrorBoundary label={title}>
            <Body widget={widget} open={nothing} />
          </ErrorBoundary>
        </div>
      </div>
      <button
        type="button"
        className="tile-grip pin-grip"
        title="Drag to move; drop it on the tobri to send it back"
        aria-label="Drag to move; drop it on the tobri to send it back"
        onPointerDown={(event) => void move(event)}
      />
      <button
        type="button"
        className="icon-btn pin-back"
        title="Send it back into the tobri"
        aria-label="Send back into the tobri"
        onClick={() => void sendBack()}
      >
        <ArrowUp size={13} strokeWidth={2.2} />
      </button>
      <div className="pin-resize" aria-hidden="true" onPointerDown={resize} />
      {error && (
        <p className="pin-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
