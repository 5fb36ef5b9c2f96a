// useContextMenu: a context menu for rows and cards, opened by a right click or
// from the keyboard (the ContextMenu key, or Shift+F10), drawn over the whole
// page. An entry may swap the menu's content for a small panel of its own.
import { AnimatePresence, motion } from "motion/react";
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ComponentType,
  type KeyboardEvent,
  type MouseEvent,
  type ReactNode,
  type RefObject,
  type SyntheticEvent,
} from "react";
import { createPortal, flushSync } from "react-dom";
import { placeMenu, type Box, type MenuPlacement } from "./menuPlacement";

export interface MenuItem {
  label: string;
  Icon?: ComponentType<{ size?: number | string }>;
  /** Key text shown as a key cap. */
  hint?: string;
  danger?: boolean;
  onSelect?: () => void;
  /** Builds a small view that replaces the menu's content; gets the menu's close. */
  panel?: (close: () => void) => ReactNode;
}

export type MenuEntry = "separator" | MenuItem;

/** The element that bounds menus (the panel); the window when there is none. */
export const MENU_AREA_ATTRIBUTE = "data-menu-area";

function menuArea(): Box {
  const bounds = document.querySelector(`[${MENU_AREA_ATTRIBUTE}]`)?.getBoundingClientRect();
  if (bounds) return { left: bounds.left, top: bounds.top, right: bounds.right, bottom: bounds.bottom };
  return { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
}

interface OpenMenu {
  x: number;
  y: number;
  entries: MenuEntry[];
  /** Distinguishes one opening from the next. */
  serial: number;
}

export interface ContextMenuHandle {
  onContextMenu: (event: MouseEvent<HTMLElement>) => void;
  onKeyDown: (event: KeyboardEvent<HTMLElement>) => void;
  menu: ReactNode;
  isOpen: boolean;
}

export function useContextMenu(build: () => MenuEntry[]): ContextMenuHandle {
  const [open, setOpen] = useState<OpenMenu | null>(null);
  const [panel, setPanel] = useState<ReactNode | null>(null);
  const buildRef = useRef(build);
  buildRef.current = build;
  const serial = useRef(0);
  const menuRef = useRef<HTMLDivElement>(null);
  /** What held the focus when the menu opened. */
  const opener = useRef<HTMLElement | null>(null);

  const close = useCallback(() => {
    // A menu closed with the focus inside it (Escape, a choice) hands the
    // focus back to what had it before, rather than to nothing.
    const back = opener.current;
    opener.current = null;
    if (back?.isConnected && menuRef.current?.contains(document.activeElement)) back.focus({ preventScroll: true });
    setOpen(null);
    setPanel(null);
  }, []);

  const openAt = useCallback((x: number, y: number) => {
    serial.current += 1;
    const active = document.activeElement;
    if (active instanceof HTMLElement && active !== document.body && !menuRef.current?.contains(active)) opener.current = active;
    setPanel(null);
    setOpen({ x, y, entries: buildRef.current(), serial: serial.current });
  }, []);

  const onContextMenu = useCallback(
    (event: MouseEvent<HTMLElement>) => {
      event.preventDefault();
      event.stopPropagation();
      openAt(event.clientX, event.clientY);
    },
    [openAt],
  );

  const onKeyDown = useCallback(
    (event: KeyboardEvent<HTMLElement>) => {
      if (event.key !== "ContextMenu" && !(event.shiftKey && event.key === "F10")) return;
      event.preventDefault();
      event.stopPropagation();
      const box = event.currentTarget.getBoundingClientRect();
      openAt(box.left + 24, box.bottom);
    },
    [openAt],
  );

  const menu =
    typeof document === "undefined"
      ? null
      : createPortal(
          <AnimatePresence>
            {open && (
              <MenuView
                key={open.serial}
                menuRef={menuRef}
                open={open}
                panel={panel}
                onClose={close}
                onPanel={(view) => setPanel(view)}
              />
            )}
          </AnimatePresence>,
          document.body,
        );

  return { onContextMenu, onKeyDown, menu, isOpen: open !== null };
}

interface MenuViewProps {
  menuRef: RefObject<HTMLDivElement | null>;
  open: OpenMenu;
  panel: ReactNode | null;
  onClose: () => void;
  onPanel: (view: ReactNode) => void;
}

const stop = (event: SyntheticEvent) => event.stopPropagation();

/** The elements inside `root` that Tab can reach, in document order. */
function tabStops(root: HTMLElement): HTMLElement[] {
  const candidates = root.querySelectorAll<HTMLElement>(
    'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"]), [contenteditable="true"]',
  );
  return [...candidates].filter((el) => el.tabIndex >= 0 && !el.matches(":disabled") && el.getClientRects().length > 0);
}

function MenuView({ menuRef: ref, open, panel, onClose, onPanel }: MenuViewProps) {
  const [place, setPlace] = useState<MenuPlacement | null>(null);

  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    setPlace(placeMenu(open, { width: element.offsetWidth, height: element.scrollHeight }, menuArea()));
  }, [open, panel]);

  // The menu stays hidden until it is placed, and a hidden element takes no
  // focus: the first button takes it once the menu shows.
  const placed = place !== null;
  useEffect(() => {
    if (placed) ref.current?.querySelector<HTMLElement>("button")?.focus();
  }, [placed]);

  // A panel replaces the entry that held the focus: its first stop takes it,
  // so that its keys reach the menu.
  useEffect(() => {
    const element = ref.current;
    if (panel === null || !element || element.contains(document.activeElement)) return;
    tabStops(element)[0]?.focus();
  }, [panel]);

  useEffect(() => {
    const inside = (target: EventTarget | null) => target instanceof Node && !!ref.current?.contains(target);
    const onOutside = (event: Event) => {
      if (!inside(event.target)) onClose();
    };
    document.addEventListener("pointerdown", onOutside, true);
    document.addEventListener("scroll", onOutside, true);
    window.addEventListener("blur", onClose);
    window.addEventListener("resize", onClose);
    return () => {
      document.removeEventListener("pointerdown", onOutside, true);
      document.removeEventListener("scroll", onOutside, true);
      window.removeEventListener("blur", onClose);
      window.removeEventListener("resize", onClose);
    };
  }, [onClose]);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    event.stopPropagation();
    if (event.key === "Escape") {
      event.preventDefault();
      onClose();
      return;
    }
    // While a panel shows, Tab and typing stay with it: Tab and Shift+Tab go
    // round its stops and never leave the menu.
    if (panel !== null) {
      if (event.key !== "Tab") return;
      event.preventDefault();
      const stops = ref.current ? tabStops(ref.current) : [];
      if (stops.length === 0) return;
      const at = stops.indexOf(document.activeElement as HTMLElement);
      const next = at < 0 ? (event.shiftKey ? stops.length - 1 : 0) : (at + (event.shiftKey ? -1 : 1) + stops.length) % stops.length;
      stops[next].focus();
      return;
    }
    if (event.key === "Tab") {
      event.preventDefault();
      onClose();
      return;
    }
    const items = [...(ref.current?.querySelectorAll<HTMLElement>('[role="menuitem"]') ?? [])];
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement as HTMLElement);
    let next: number | null = null;
    if (event.key === "ArrowDown") next = at < 0 ? 0 : (at + 1) % items.length;
    else if (event.key === "ArrowUp") next = at < 0 ? items.length - 1 : (at - 1 + items.length) % items.length;
    else if (event.key === "Home") next = 0;
    else if (event.key === "End") next = items.length - 1;
    if (next === null) return;
    event.preventDefault();
    items[next].focus();
  };

  const choose = (item: MenuItem) => {
    if (item.panel) {
      onPanel(item.panel(onClose));
      return;
    }
    // closed first, so that what the entry does (focusing a field, opening a
    // view) happens with the menu gone
    flushSync(onClose);
    item.onSelect?.();
  };

  return (
    <motion.div
      ref={ref}
      role="menu"
      className="context-menu"
      style={{
        left: place?.left ?? open.x,
        top: place?.top ?? open.y,
        maxHeight: place?.maxHeight,
        transformOrigin: place?.transformOrigin ?? "top left",
        visibility: place ? "visible" : "hidden",
      }}
      initial={{ opacity: 0, scale: 0.96 }}
      animate={{ opacity: 1, scale: 1, transition: { duration: 0.12, ease: [0.22, 1, 0.36, 1] } }}
      exit={{ opacity: 0, transition: { duration: 0.08 } }}
      onKeyDown={onKeyDown}
      onClick={stop}
      onPointerDown={stop}
      onMouseDown={stop}
      onDoubleClick={stop}
      onContextMenu={(event) => {
        event.preventDefault();
        stop(event);
      }}
    >
      {panel ??
        open.entries.map((entry, i) =>
          entry === "separator" ? (
            <div key={i} role="separator" className="context-menu-separator" />
          ) : (
            <button
              key={i}
              type="button"
              role="menuitem"
              className={entry.danger ? "context-menu-item danger" : "context-menu-item"}
              onClick={() => choose(entry)}
            >
              <span className="context-menu-icon">{entry.Icon && <entry.Icon size={14} />}</span>
              <span>{entry.label}</span>
              {entry.hint && <kbd>{entry.hint}</kbd>}
            </button>
          ),
        )}
    </motion.div>
  );
}
