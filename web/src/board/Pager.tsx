// The board pager: the grid of the shown page, turned by wheel gestures with
// the page animation, plus the page dots and the expanded view of a widget.
import { AnimatePresence, motion } from "motion/react";
import { useEffect, useRef } from "react";
import { openSettings } from "../ipc";
import { occupiesCells, pageCount as boardPageCount, useBoard } from "../stores/board";
import type { BoardWidget } from "../shared/types/board";
import { definitionFor } from "../widgets";
import { Grid } from "./Grid";
import { dragState } from "./dragState";

export const PAGE_EASE = [0.22, 1, 0.36, 1] as const;
const WHEEL_STEP = 40;
const GESTURE_END_MS = 180;

/** The number of pages shown: the board's, plus an empty one in edit mode. */
export function useShownPageCount(): number {
  const widgets = useBoard((s) => s.widgets);
  const editing = useBoard((s) => s.editing);
  return boardPageCount(widgets ?? []) + (editing ? 1 : 0);
}

export interface PagerProps {
  page: number;
  dir: 1 | -1;
  setPage(index: number): void;
  open(widget: BoardWidget): void;
}

const pageVariants = {
  enter: (dir: number) => ({ x: `${dir * 24}%`, opacity: 0 }),
  center: { x: "0%", opacity: 1 },
  exit: (dir: number) => ({ x: `${-dir * 24}%`, opacity: 0 }),
};

export function Pager({ page, dir, setPage, open }: PagerProps) {
  const widgets = useBoard((s) => s.widgets) ?? [];
  const disabledKinds = useBoard((s) => s.disabledKinds);
  const count = useShownPageCount();
  const shown = Math.min(page, count - 1);
  const ref = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (shown !== page) setPage(shown);
  }, [shown, page, setPage]);

  const state = useRef({ shown, count });
  state.current = { shown, count };

  useEffect(() => {
    const root = ref.current;
    if (!root) return;
    let gesture: { axis: "x" | "y"; sum: number; done: boolean; timer: ReturnType<typeof setTimeout> | null } | null = null;
    const onWheel = (event: WheelEvent) => {
      if (event.ctrlKey || dragState.running) return;
      const scale = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? 400 : 1;
      if (!gesture) {
        const axis = Math.abs(event.deltaX) > Math.abs(event.deltaY) ? "x" : "y";
        gesture = { axis, sum: 0, done: false, timer: null };
      }
      const g = gesture;
      if (g.timer) clearTimeout(g.timer);
      g.timer = setTimeout(() => {
        if (gesture === g) gesture = null;
      }, GESTURE_END_MS);
      if (g.done) return;
      const delta = (g.axis === "x" ? event.deltaX : event.deltaY) * scale;
      if (g.sum === 0 && scrollsAlong(event.target, root, g.axis, delta)) {
        g.done = true;
        return;
      }
      g.sum += delta;
      if (Math.abs(g.sum) < WHEEL_STEP) return;
      g.done = true;
      const step = g.sum > 0 ? 1 : -1;
      const { shown, count } = state.current;
      const next = shown + step;
      if (next >= 0 && next <= count - 1) setPage(next);
    };
    root.addEventListener("wheel", onWheel, { passive: true });
    return () => root.removeEventListener("wheel", onWheel);
  }, [setPage]);

  const pageWidgets = widgets.filter(
    (w) => w.page === shown && occupiesCells(w) && definitionFor(w, disabledKinds) !== undefined,
  );

  return (
    <div ref={ref} className="pager">
      <AnimatePresence initial={false} custom={dir} mode="popLayout">
        <motion.div
          key={shown}
          className="pager-page"
          custom={dir}
          variants={pageVariants}
          initial="enter"
          animate="center"
          exit="exit"
          transition={{ duration: 0.26, ease: PAGE_EASE }}
        >
          <Grid widgets={pageWidgets} pageIndex={shown} pageCount={count} open={open} add={() => void openSettings("widgets/" + shown)} />
        </motion.div>
      </AnimatePresence>
    </div>
  );
}

/** Whether the wheel's target sits in an element that can still scroll that way. */
function scrollsAlong(target: EventTarget | null, root: HTMLElement, axis: "x" | "y", delta: number): boolean {
  for (let el = target instanceof Element ? target : null; el && el !== root; el = el.parentElement) {
    const style = getComputedStyle(el);
    const overflow = axis === "x" ? style.overflowX : style.overflowY;
    if (overflow !== "auto" && overflow !== "scroll") continue;
    const [pos, size, client] =
      axis === "x" ? [el.scrollLeft, el.scrollWidth, el.clientWidth] : [el.scrollTop, el.scrollHeight, el.clientHeight];
    if (size - client <= 1) continue;
    if (delta > 0 ? pos + client < size - 1 : pos > 0) return true;
  }
  return false;
}

export function PageDots({ page, setPage }: { page: number; setPage(index: number): void }) {
  const count = useShownPageCount();
  if (count < 2) return null;
  const shown = Math.min(page, count - 1);
  return (
    <div className="page-dots" role="group" aria-label="Board pages">
      {Array.from({ length: count }, (_, i) => (
        <button
          key={i}
          type="button"
          className={"page-dot" + (i === shown ? " current" : "")}
          aria-label={`Page ${i + 1}`}
          aria-current={i === shown ? "page" : undefined}
          onClick={() => setPage(i)}
        />
      ))}
    </div>
  );
}
