// @vitest-environment jsdom
import { act, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { domRoot } from "./domRoot.testing";
import { ConfirmButton, CONFIRM_ARMED_MS } from "./confirmButton";
import { useContextMenu, type MenuEntry } from "./contextMenu";

afterEach(() => {
  vi.useRealTimers();
});

const dom = domRoot();
const { render } = dom;

describe("ConfirmButton", () => {
  const button = () => dom.container.querySelector("button")!;

  it("runs the action on the second click only, while armed", () => {
    vi.useFakeTimers();
    const action = vi.fn();
    render(<ConfirmButton label="Remove Notes" armedLabel="Click again — this deletes its content" action={action} icon="×" />);
    expect(button().getAttribute("aria-label")).toBe("Remove Notes");
    act(() => button().click());
    expect(action).not.toHaveBeenCalled();
    expect(button().getAttribute("aria-label")).toBe("Click again — this deletes its content");
    expect(button().title).toBe("Click again — this deletes its content");
    expect(button().classList.contains("armed")).toBe(true);
    act(() => button().click());
    expect(action).toHaveBeenCalledTimes(1);
    expect(button().classList.contains("armed")).toBe(false);
  });

  it("disarms by itself after 3000 ms, so two clicks are needed again", () => {
    vi.useFakeTimers();
    const action = vi.fn();
    render(<ConfirmButton label="Remove" armedLabel="Sure?" action={action} icon="×" />);
    act(() => button().click());
    act(() => vi.advanceTimersByTime(CONFIRM_ARMED_MS - 1));
    expect(button().getAttribute("aria-label")).toBe("Sure?");
    act(() => vi.advanceTimersByTime(1));
    expect(button().getAttribute("aria-label")).toBe("Remove");
    act(() => button().click());
    expect(action).not.toHaveBeenCalled();
  });

  it("acts at once when immediate", () => {
    const action = vi.fn();
    render(<ConfirmButton label="Remove Focus timer" armedLabel="Sure?" action={action} icon="×" immediate />);
    act(() => button().click());
    expect(action).toHaveBeenCalledTimes(1);
    expect(button().classList.contains("danger")).toBe(true);
  });
});

describe("useContextMenu", () => {
  function Row({ entries, onRowClick }: { entries: () => MenuEntry[]; onRowClick: () => void }) {
    const menu = useContextMenu(entries);
    const [, rerender] = useState(0);
    return (
      <div>
        <div role="row" tabIndex={0} onContextMenu={menu.onContextMenu} onKeyDown={menu.onKeyDown} onClick={onRowClick}>
          Buy milk
        </div>
        <span data-open={menu.isOpen} onClick={() => rerender((n) => n + 1)} />
        {menu.menu}
      </div>
    );
  }

  const row = () => dom.container.querySelector<HTMLElement>('[role="row"]')!;
  const items = () => [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')];
  const isOpen = () => dom.container.querySelector("[data-open]")!.getAttribute("data-open") === "true";
  const key = (target: Element, init: KeyboardEventInit) =>
    act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));

  it("opens at the pointer with the first entry focused and moves with the arrows, wrapping", () => {
    const onRowClick = vi.fn();
    render(
      <Row
        onRowClick={onRowClick}
        entries={() => [{ label: "Rename", hint: "F2" }, "separator", { label: "Move to tomorrow" }, { label: "Delete", danger: true }]}
      />,
    );
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 40, clientY: 30 });
    act(() => void row().dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(isOpen()).toBe(true);
    expect(document.querySelector('[role="menu"]')).not.toBeNull();
    expect(document.querySelectorAll('[role="separator"]')).toHaveLength(1);
    expect(items().map((i) => i.textContent)).toEqual(["RenameF2", "Move to tomorrow", "Delete"]);
    expect(document.activeElement).toBe(items()[0]);

    key(document.activeElement!, { key: "ArrowUp" });
    expect(document.activeElement).toBe(items()[2]);
    key(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement).toBe(items()[0]);
    key(document.activeElement!, { key: "End" });
    expect(document.activeElement).toBe(items()[2]);

    // clicks inside the menu never reach the row behind it
    act(() => items()[1].click());
    expect(onRowClick).not.toHaveBeenCalled();
  });

  it("opens from the keyboard, closes before running the chosen entry", () => {
    const order: string[] = [];
    let openWhenSelected: boolean | null = null;
    render(
      <Row
        onRowClick={() => {}}
        entries={() => [
          {
            label: "Mark as current",
            onSelect: () => {
              openWhenSelected = isOpen();
              order.push("selected");
            },
          },
        ]}
      />,
    );
    key(row(), { key: "F10", shiftKey: true });
    expect(isOpen()).toBe(true);
    act(() => items()[0].click());
    expect(order).toEqual(["selected"]);
    expect(openWhenSelected).toBe(false);
    expect(isOpen()).toBe(false);
  });

  it("swaps in an entry's panel, which keeps Tab; only Escape closes it", () => {
    render(
      <Row
        onRowClick={() => {}}
        entries={() => [
          {
            label: "Estimate…",
            panel: () => (
              <div>
                <input aria-label="Pomodoros" />
                <button type="button">Save</button>
              </div>
            ),
          },
        ]}
      />,
    );
    key(row(), { key: "ContextMenu" });
    act(() => items()[0].click());
    const input = document.querySelector<HTMLInputElement>('[aria-label="Pomodoros"]')!;
    expect(input).not.toBeNull();
    expect(items()).toHaveLength(0);
    key(input, { key: "Tab" });
    expect(isOpen()).toBe(true);
    key(input, { key: "Escape" });
    expect(isOpen()).toBe(false);
  });

  it.each([
    ["Escape", (target: Element) => key(target, { key: "Escape" })],
    ["Tab", (target: Element) => key(target, { key: "Tab" })],
    ["a press outside", () => act(() => void document.body.dispatchEvent(new MouseEvent("pointerdown", { bubbles: true })))],
    ["the window losing focus", () => act(() => void window.dispatchEvent(new Event("blur")))],
    ["a resize", () => act(() => void window.dispatchEvent(new Event("resize")))],
  ])("closes on %s", (_case, close) => {
    render(<Row onRowClick={() => {}} entries={() => [{ label: "Rename" }]} />);
    act(() => void row().dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })));
    expect(isOpen()).toBe(true);
    close(items()[0]);
    expect(isOpen()).toBe(false);
  });
});
