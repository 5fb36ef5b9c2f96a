// One board page: the tiles on the 12 × 6 grid, the "Add widget" slot, and
// edit mode (pointer and keyboard move and resize, paging, remove).
import { animate, motion, useMotionValue } from "motion/react";
import { LayoutGrid, Plus } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent as ReactPointerEvent } from "react";
import { boardStore, useBoard } from "../stores/board";
import type { BoardWidget, Rect } from "../shared/types/board";
import type { WidgetDefinition } from "../widgets";
import { definitionFor } from "../widgets";
import {
  cellsToPixels,
  dragStep,
  handleCursor,
  handleEdges,
  keyStep,
  largestFreeRect,
  NO_EDGES,
  proposeLayout,
  sameRect,
  type Edges,
  type GridMetrics,
  type Handle,
  type PixelRect,
} from "./grid";
import { Tile } from "./Tile";
import { dragState } from "./dragState";
import { LAYOUT_SPRING } from "./motion";
import "./board.css";

export interface GridProps {
  /** The page's widgets that take cells. */
  widgets: BoardWidget[];
  pageIndex: number;
  /** Pages shown (one more in edit mode). */
  pageCount: number;
  open(widget: BoardWidget): void;
  add(): void;
}

interface Drag {
  id: string;
  start: Rect;
  edges: Edges;
  handle: Handle | null;
  target: Rect;
  proposal: BoardWidget[] | null;
  metrics: GridMetrics;
  originX: number;
  originY: number;
  pointerId: number;
  settling: boolean;
}

const cells = (w: Rect): Rect => ({ col: w.col, row: w.row, w: w.w, h: w.h });

function measure(grid: HTMLElement): GridMetrics {
  const box = grid.getBoundingClientRect();
  const style = getComputedStyle(grid);
  return {
    width: box.width,
    height: box.height,
    gapX: parseFloat(style.columnGap) || 0,
    gapY: parseFloat(style.rowGap) || 0,
  };
}

export function Grid({ widgets, pageIndex, pageCount, open, add }: GridProps) {
  const editing = useBoard((s) => s.editing);
  const disabledKinds = useBoard((s) => s.disabledKinds);
  const board = useBoard((s) => s.widgets) ?? [];
  const gridRef = useRef<HTMLDivElement>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const dragRef = useRef<Drag | null>(null);
  dragRef.current = drag;

  const floatLeft = useMotionValue(0);
  const floatTop = useMotionValue(0);
  const floatWidth = useMotionValue(0);
  const floatHeight = useMotionValue(0);

  const placePixels = (p: PixelRect) => {
    floatLeft.set(p.left);
    floatTop.set(p.top);
    floatWidth.set(p.width);
    floatHeight.set(p.height);
  };

  const shown = useMemo(() => {
    if (!drag?.proposal) return widgets;
    const byId = new Map(drag.proposal.map((w) => [w.id, w]));
    return widgets.map((w) => byId.get(w.id) ?? w);
  }, [widgets, drag?.proposal]);

  const entries = shown
    .map((widget) => ({ widget, definition: definitionFor(widget, disabledKinds) }))
    .filter((e): e is { widget: BoardWidget; definition: WidgetDefinition } => e.definition !== undefined);

  const lastRealPage = editing ? pageCount - 2 : pageCount - 1;

  const startDrag = (event: ReactPointerEvent, widget: BoardWidget, handle: Handle | null) => {
    if (!editing || event.button !== 0 || dragRef.current || dragState.running || !gridRef.current) return;
    event.preventDefault();
    event.stopPropagation();

    const metrics = measure(gridRef.current);
    const start = cells(widget);
    placePixels(cellsToPixels(metrics, start));
    dragState.running = true;
    setDrag({
      id: widget.id,
      start,
      edges: handle ? handleEdges(handle) : NO_EDGES,
      handle,
      target: start,
      proposal: null,
      metrics,
      originX: event.clientX,
      originY: event.clientY,
      pointerId: event.pointerId,
      settling: false,
    });
  };

  const definitionOf = useCallback(
    (id: string) => {
      const widget = widgets.find((w) => w.id === id);
      return widget ? definitionFor(widget, disabledKinds) : undefined;
    },
    [widgets, disabledKinds],
  );

  useEffect(() => {
    if (!drag || drag.settling) return;
    const onMove = (event: PointerEvent) => {
      const current = dragRef.current;
      if (!current || current.settling || event.pointerId !== current.pointerId) return;
      const definition = definitionOf(current.id);
      if (!definition) return;
      const step = dragStep(
        current.metrics,
        current.start,
        event.clientX - current.originX,
        event.clientY - current.originY,
        current.edges,
        definition.minSize,
      );
      placePixels(step.pixels);
      if (sameRect(step.cells, current.target)) return;
      const proposal = proposeLayout(board, widgets, current.id, step.cells);
      setDrag({ ...current, target: step.cells, proposal });
    };
    const onUp = (event: PointerEvent) => {
      const current = dragRef.current;
      if (!current || current.settling || event.pointerId !== current.pointerId) return;
      const save = !sameRect(current.target, current.start) && current.proposal !== null;
      if (save) void boardStore.getState().setLayout(current.id, current.target, current.proposal!);
      const to = cellsToPixels(current.metrics, save ? current.target : current.start);
      setDrag({ ...current, settling: true });
      const settle = [
        animate(floatLeft, to.left, LAYOUT_SPRING),
        animate(floatTop, to.top, LAYOUT_SPRING),
        animate(floatWidth, to.width, LAYOUT_SPRING),
        animate(floatHeight, to.height, LAYOUT_SPRING),
      ];
      void Promise.all(settle.map((a) => a.finished)).then(() => {
        dragState.running = false;
        setDrag(null);
      });
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
    window.addEventListener("pointercancel", onUp);
    return () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      window.removeEventListener("pointercancel", onUp);
    };
  }, [drag, board, widgets, definitionOf]);

  // A page that goes away mid-drag leaves no drag running behind it.
  useEffect(() => () => {
    if (dragRef.current) dragState.running = false;
  }, []);

  const onKey = (event: ReactKeyboardEvent, widget: BoardWidget, definition: WidgetDefinition) => {
    if (!editing || dragRef.current) return;
    const next = keyStep(cells(widget), event.key, event.shiftKey, definition.minSize);
    if (!next) return;
    event.preventDefault();
    event.stopPropagation();
    if (sameRect(next, cells(widget))) return;
    const proposal = proposeLayout(board, widgets, widget.id, next);
    if (proposal) void boardStore.getState().setLayout(widget.id, next, proposal);
  };

  const free = !drag && entries.length > 0 ? largestFreeRect(widgets) : null;
  const dragEntry = drag ? entries.find((e) => e.widget.id === drag.id) : undefined;

  return (
    <div ref={gridRef} className={"board-grid" + (editing ? " editing" : "") + (drag ? " dragging" : "")} data-page={pageIndex}>
      {entries.length === 0 && <EmptyPage pageIndex={pageIndex} editing={editing} add={add} />}
      {entries.map(({ widget, definition }, index) => (
        <Tile
          key={widget.id}
          widget={widget}
          definition={definition}
          index={index}
          editing={editing}
          dragging={drag !== null}
          ghost={drag?.id === widget.id}
          invalid={drag?.id === widget.id && drag.proposal === null && !sameRect(drag.target, drag.start)}
          pageIndex={pageIndex}
          lastRealPage={lastRealPage}
          tilesOnPage={entries.length}
          open={() => open(widget)}
          onPointerDown={(event, handle) => startDrag(event, widget, handle)}
          onKeyDown={(event) => onKey(event, widget, definition)}
        />
      ))}
      {free && (
        <button
          type="button"
          className="add-slot"
          style={{ gridColumn: `${free.col + 1} / span ${free.w}`, gridRow: `${free.row + 1} / span ${free.h}` }}
          onClick={add}
        >
          <Plus size={16} />
          <span>Add widget</span>
        </button>
      )}
      {drag && dragEntry && (
        <motion.div
          className={"tile-float" + (drag.proposal === null && !sameRect(drag.target, drag.start) ? " invalid" : "")}
          style={{ left: floatLeft, top: floatTop, width: floatWidth, height: floatHeight, cursor: drag.handle ? handleCursor(drag.handle) : "grabbing" }}
          aria-hidden
        >
          <Tile
            widget={{ ...dragEntry.widget, ...drag.target }}
            definition={dragEntry.definition}
            index={0}
            editing
            dragging
            preview
            activeEdges={drag.edges}
            pageIndex={pageIndex}
            lastRealPage={lastRealPage}
            tilesOnPage={entries.length}
            open={() => {}}
          />
        </motion.div>
      )}
    </div>
  );
}

function EmptyPage({ pageIndex, editing, add }: { pageIndex: number; editing: boolean; add(): void }) {
  return (
    <div className="board-empty">
      <LayoutGrid size={22} />
      <p>{pageIndex > 0 ? "Nothing on this page yet." : "No widgets yet."}</p>
      {editing && pageIndex > 0 && <p className="muted">Use the arrows on a widget to move it here.</p>}
      <button type="button" className="chip small" onClick={add}>
        Add widgets
      </button>
    </div>
  );
}
