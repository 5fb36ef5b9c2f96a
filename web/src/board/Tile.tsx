// A widget on the grid: the tile frame around the kind's body, the pinned
// tile, the drag-out grip, and the edit mode chrome (size label, resize
// handles, move and remove buttons).
import { motion } from "motion/react";
import { ChevronLeft, ChevronRight, X } from "lucide-react";
import { useRef, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent as ReactPointerEvent } from "react";
import { ConfirmButton, ErrorBoundary } from "../kit";
import { boardStore } from "../stores/board";
import { usePanelStyleInUse } from "../stores/appearance";
import type { BoardWidget } from "../shared/types/board";
import type { WidgetDefinition } from "../widgets";
import { pluginHueStyle } from "../theme/variables";
import { HANDLES, type Edges, type Handle } from "./grid";
import { LAYOUT_SPRING } from "./motion";
import { startDragOut } from "./dragOut";
import "../theme/grip.css";

export interface TileFrameProps {
  widget: BoardWidget;
  definition: WidgetDefinition;
  index: number;
  editing: boolean;
  dragging: boolean;
  /** The tile stays behind as a ghost while its floating copy is dragged. */
  ghost?: boolean;
  invalid?: boolean;
  /** Drawn as the floating copy. */
  preview?: boolean;
  activeEdges?: Edges;
  pageIndex: number;
  lastRealPage: number;
  tilesOnPage: number;
  open(): void;
  onPointerDown?(event: ReactPointerEvent, handle: Handle | null): void;
  onKeyDown?(event: ReactKeyboardEvent): void;
}

const ASKS_TWICE = new Set(["tasks", "notes", "plugin"]);

export function Tile(props: TileFrameProps) {
  const { widget, definition, index, editing, dragging, ghost, invalid, preview, pageIndex, lastRealPage, tilesOnPage } = props;
  const panelStyle = usePanelStyleInUse();
  const hue = panelStyle ? pluginHueStyle(panelStyle, widget) : null;
  const ref = useRef<HTMLDivElement>(null);
  const { Tile: Body, title } = definition;
  const pinned = !!widget.pin;
  const expandable = definition.expandable !== false && !pinned;
  const size = `${title} ${widget.w}×${widget.h}`;

  const className = [
    "tile",
    `kind-${widget.kind}`,
    editing ? "edit" : "",
    ghost ? "ghost" : "",
    invalid ? "invalid" : "",
    preview ? "preview" : "",
    expandable && !editing ? "openable" : "",
  ]
    .filter(Boolean)
    .join(" ");

  const body = pinned ? (
    <PinnedTile widget={widget} definition={definition} />
  ) : (
    <ErrorBoundary label={title}>
      <Body widget={widget} open={props.open} preview={preview} />
    </ErrorBoundary>
  );

  const showNext = pageIndex < lastRealPage + (editing ? 1 : 0) && (pageIndex < lastRealPage || tilesOnPage > 1);
  const toNewPage = pageIndex === lastRealPage;

  const content = (
    <>
      <div className="tile-body" inert={editing || undefined}>
        {body}
      </div>
      {!editing && expandable && (
        <button type="button" className="visually-hidden" onClick={props.open}>
          Open {title}
        </button>
      )}
      {!editing && !pinned && widget.kind !== "plugin" && !preview && (
        <button
          type="button"
          className="tile-grip"
          title="Drag out to pin it over your apps or on the desktop"
          aria-label="Drag out to pin it over your apps or on the desktop"
          onPointerDown={(event) => startDragOut(event, widget, ref.current)}
          onClick={(event) => event.stopPropagation()}
        />
      )}
      {editing && (
        <div className="tile-chrome">
          <span className="tile-size">{size}</span>
          {HANDLES.map((handle) => (
            <span
              key={handle}
              className={"tile-handle h-" + handle + (props.activeEdges && isActive(props.activeEdges, handle) ? " active" : "")}
              onPointerDown={preview ? undefined : (event) => props.onPointerDown?.(event, handle)}
            />
          ))}
          {!preview && (
            <div className="tile-actions" onPointerDown={(event) => event.stopPropagation()}>
              {pageIndex > 0 && (
                <button
                  type="button"
                  className="icon-btn"
                  title="Move to the previous page"
                  aria-label={`Move ${title} to the previous page`}
                  onClick={() => void boardStore.getState().moveToPage(widget, pageIndex - 1)}
                >
                  <ChevronLeft size={14} />
                </button>
              )}
              {showNext && (
                <button
                  type="button"
                  className="icon-btn"
                  title={toNewPage ? "Move to a new page" : "Move to the next page"}
                  aria-label={toNewPage ? `Move ${title} to the new page` : `Move ${title} to the next page`}
                  onClick={() => void boardStore.getState().moveToPage(widget, pageIndex + 1)}
                >
                  <ChevronRight size={14} />
                </button>
              )}
              <ConfirmButton
                label={`Remove ${title}`}
                armedLabel="Click again — this deletes its content"
                immediate={!ASKS_TWICE.has(widget.kind)}
                icon={<X size={14} />}
                action={() => void boardStore.getState().removeWidget(widget)}
              />
            </div>
          )}
        </div>
      )}
    </>
  );

  if (preview) {
    return (
      <div className={className} style={hue ?? undefined}>
        {content}
      </div>
    );
  }

  return (
    <motion.div
      ref={ref}
      layout={ghost ? true : "position"}
      transition={{ layout: LAYOUT_SPRING, default: { duration: 0.2, delay: dragging ? 0 : 0.04 * index } }}
      initial={{ opacity: 0, scale: 0.96 }}
      animate={{ opacity: ghost ? 0.35 : 1, scale: 1 }}
      className={className}
      style={{ ...(hue ?? {}), gridColumn: `${widget.col + 1} / span ${widget.w}`, gridRow: `${widget.row + 1} / span ${widget.h}` }}
      data-widget={widget.id}
      tabIndex={editing ? 0 : undefined}
      aria-label={editing ? `${title}, ${widget.w} by ${widget.h}. Arrows move, Shift+arrows resize.` : undefined}
      onClick={!editing && expandable ? props.open : undefined}
      onPointerDown={editing ? (event) => props.onPointerDown?.(event, null) : undefined}
      onKeyDown={editing ? props.onKeyDown : undefined}
    >
      {content}
    </motion.div>
  );
}

function isActive(edges: Edges, handle: Handle): boolean {
  return (
    (handle.includes("n") && edges.top) ||
    (handle.includes("s") && edges.bottom) ||
    (handle.includes("e") && edges.right) ||
    (handle.includes("w") && edges.left)
  );
}

function PinnedTile({ widget, definition }: { widget: BoardWidget; definition: WidgetDefinition }) {
  const { Icon, title } = definition;
  return (
    <div className="pinned-tile">
      <Icon size={18} />
      <strong>{title}</strong>
      <span className="muted">Pinned on top of your apps</span>
      <button
        type="button"
        className="chip small"
        title="Bring it back here (or drag it onto the tobri)"
        onClick={(event) => {
          event.stopPropagation();
          void boardStore.getState().unpin(widget);
        }}
      >
        Bring back
      </button>
    </div>
  );
}
