// useElementSize: the content-box size of an element, reported only when its
// rounded width or height changes (sub-pixel jitter causes no redraw).
import { useEffect, useState, type RefObject } from "react";

export interface ElementSize {
  width: number;
  height: number;
}

export function sameRoundedSize(a: ElementSize, b: ElementSize): boolean {
  return Math.round(a.width) === Math.round(b.width) && Math.round(a.height) === Math.round(b.height);
}

export function useElementSize(ref: RefObject<Element | null>): ElementSize {
  const [size, setSize] = useState<ElementSize>({ width: 0, height: 0 });
  useEffect(() => {
    const element = ref.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    let last: ElementSize | null = null;
    const observer = new ResizeObserver((entries) => {
      const box = entries[entries.length - 1]?.contentRect;
      if (!box) return;
      const next = { width: box.width, height: box.height };
      if (last && sameRoundedSize(last, next)) return;
      last = next;
      setSize(next);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return size;
}
