import { beforeEach, describe, expect, it } from "vitest";
import { boardWidget } from "../shared/records.testing";
import type { BoardWidget } from "../shared/types/board";
import { createBoardStore, isKindPresent, pageCount } from "./board";
import { setKindHooksLookup } from "./kindHooks";
import { scriptedBackEnd, type ScriptedBackEnd } from "./backEnd.testing";

const widget = (id: string, extra: Partial<BoardWidget> = {}) => boardWidget({ id, w: 3, ...extra });
const pin = { layer: "top" as const, frame: { x: 0, y: 0, w: 300, h: 200 }, holdsSlot: true };

let backEnd: ScriptedBackEnd;
let store: ReturnType<typeof createBoardStore>;
let hooks: string[];

beforeEach(async () => {
  backEnd = scriptedBackEnd();
  hooks = [];
  setKindHooksLookup((w) => ({
    forget: (id) => hooks.push(`${w.kind} forget ${id}`),
    onRemoved: (id) => hooks.push(`${w.kind} removed ${id}`),
  }));
  backEnd.on("widgets_list", () => [widget("t1"), widget("n1", { kind: "notes", col: 3 }), widget("m1", { kind: "media", pin })]);
  store = createBoardStore();
  await store.getState().load();
});

describe("boardStore", () => {
  it("tells the kinds which widgets left the board and which were pinned or came back", async () => {
    backEnd.on("widgets_list", () => [widget("t1", { pin }), widget("m1", { kind: "media" })]);
    await store.getState().load();
    expect(hooks).toEqual(["tasks forget t1", "notes removed n1", "media forget m1"]);
    hooks.length = 0;
    await store.getState().load();
    expect(hooks).toEqual([]);
  });

  it("shows a proposed layout at once and puts the old one back when it is refused", async () => {
    const before = store.getState().widgets;
    const proposed = [widget("t1", { col: 6 }), widget("n1", { kind: "notes", col: 3 })];
    let shownWhileSaving: BoardWidget[] | null = null;
    backEnd.on("widgets_set_layout", () => {
      shownWhileSaving = store.getState().widgets;
      throw { kind: "invalidState", message: "there's no room to make space for that" };
    });
    await store.getState().setLayout("t1", { col: 6, row: 0, w: 3, h: 2 }, proposed);
    expect(shownWhileSaving).toBe(proposed);
    expect(store.getState().widgets).toBe(before);
    expect(store.getState().error).toBe("there's no room to make space for that");
    expect(backEnd.calls.some((c) => c.cmd === "plugin:event|emit")).toBe(false);
  });

  it("takes the back end's layout and announces it", async () => {
    const decided = [widget("t1", { col: 9 })];
    backEnd.on("widgets_set_layout", () => decided);
    await store.getState().setLayout("t1", { col: 8, row: 0, w: 3, h: 2 }, []);
    expect(store.getState().widgets).toBe(decided);
    expect(backEnd.calls.find((c) => c.cmd === "plugin:event|emit")?.args).toEqual({
      event: "sync://changed",
      payload: { area: "board", from: "main" },
    });
  });

  it.each([
    ["a widget list", () => [widget("t1", { pin })], "pinned"],
    ["null", () => null, "returned"],
    [
      "a failure",
      () => {
        throw { kind: "invalidState", message: "already dragging a widget out" };
      },
      "failed",
    ],
  ])("a drag out answered with %s is %s", async (_case, answer, result) => {
    backEnd.on("pins_drag_out", answer);
    expect(await store.getState().dragOut(widget("t1"), { w: 300, h: 200, x: 20, y: 10 })).toBe(result);
  });

  it("a kind saves what it holds before its widget is dragged out, even when saving fails", async () => {
    const order: string[] = [];
    setKindHooksLookup((w) => ({
      async beforeDragOut(id) {
        await Promise.resolve();
        order.push(`${w.kind} saved ${id}`);
        if (w.kind === "tasks") throw new Error("disk full");
      },
    }));
    backEnd.on("pins_drag_out", (args) => {
      order.push(`drag out ${String(args.id)}`);
      return null;
    });
    await store.getState().dragOut(widget("n1", { kind: "notes" }), { w: 300, h: 200, x: 20, y: 10 });
    expect(await store.getState().dragOut(widget("t1"), { w: 300, h: 200, x: 20, y: 10 })).toBe("returned");
    expect(order).toEqual(["notes saved n1", "drag out n1", "tasks saved t1", "drag out t1"]);
  });

  it("counts pages over the widgets that take cells", () => {
    expect(pageCount([])).toBe(1);
    expect(pageCount([widget("a", { page: 2 }), widget("b", { page: 4, pin: { ...pin, holdsSlot: false } })])).toBe(3);
  });

  it("a turned-off kind is not present", () => {
    const state = store.getState();
    expect(isKindPresent(state, "media")).toBe(true);
    expect(isKindPresent(state, "timer")).toBe(false);
    store.getState().setDisabledKinds(new Set(["media"]));
    expect(isKindPresent(store.getState(), "media")).toBe(false);
  });
});
