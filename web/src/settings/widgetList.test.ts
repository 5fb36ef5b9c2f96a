import { describe, expect, it } from "vitest";
import type { BoardWidget } from "../shared/types/board";
import { addDescription, pageCount, placeText, removeConfirmText } from "./widgetList";

const widget = (change: Partial<BoardWidget>): BoardWidget => ({
  id: "w",
  kind: "tasks",
  pluginId: null,
  page: 0,
  col: 0,
  row: 0,
  w: 4,
  h: 3,
  createdAt: 0,
  updatedAt: 0,
  ...change,
});

describe("the Your widgets page", () => {
  it("describes where each widget is", () => {
    const frame = { x: 0, y: 0, w: 100, h: 100 };
    expect(placeText(widget({ pin: { layer: "desktop", frame, holdsSlot: false } }), 2)).toBe(
      "Pinned to the desktop · off the board",
    );
    expect(placeText(widget({}), 1)).toBe("4 × 3 cells");
    expect(placeText(widget({ page: 1 }), 2)).toBe("Page 2 · 4 × 3 cells");
    expect(placeText(widget({ pin: { layer: "top", frame, holdsSlot: true } }), 1)).toBe("4 × 3 cells · pinned on top");
    expect(placeText(widget({ pin: { layer: "desktop", frame, holdsSlot: true } }), 1)).toBe(
      "4 × 3 cells · pinned to the desktop",
    );
  });

  it("counts pages over the widgets on the board only", () => {
    const frame = { x: 0, y: 0, w: 100, h: 100 };
    expect(pageCount([])).toBe(1);
    expect(pageCount([widget({ page: 1 }), widget({ page: 4, pin: { layer: "top", frame, holdsSlot: false } })])).toBe(2);
  });

  it("names the page an added widget goes to", () => {
    expect(addDescription(5, 2)).toBe("It goes in the first free spot on page 2, or another page if that one's full.");
    expect(addDescription(0, 2)).toBe("It goes in the first free spot on page 1, or another page if that one's full.");
    expect(addDescription(1, 1)).toBe("It goes in the first free spot on your board; when the board is full, on a new page.");
    expect(addDescription(null, 3)).toBe("It goes in the first free spot on your board; when the board is full, on a new page.");
  });

  it("asks twice only for widgets that hold content", () => {
    expect(removeConfirmText("tasks")).toBe("Click again — this deletes its content");
    expect(removeConfirmText("notes")).toBe("Click again — this deletes its content");
    expect(removeConfirmText("plugin")).toBe("Click again — this deletes its content");
    expect(removeConfirmText("timer")).toBe(null);
    expect(removeConfirmText("media")).toBe(null);
  });
});
