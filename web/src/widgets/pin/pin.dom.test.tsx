// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { boardWidget } from "../../shared/records.testing";
import { domRoot } from "../../kit/domRoot.testing";
import { scriptedBackEnd, settle, type ScriptedBackEnd } from "../../stores/backEnd.testing";
import { boardStore } from "../../stores/board";
import type { BoardWidget } from "../../shared/types/board";
import type { WidgetDefinition } from "../definition";

const order: string[] = [];
const saved = vi.fn(async () => {
  order.push("save");
});
const definition: WidgetDefinition = {
  kind: "notes",
  title: "Notes",
  Icon: () => null,
  minSize: { w: 2, h: 2 },
  Tile: ({ widget }) => <p className="body">note {widget.id}</p>,
  Expanded: () => null,
  beforeQuit: saved,
};
vi.mock("../registry", () => ({
  definitionFor: (widget: BoardWidget) => (widget.kind === "notes" ? definition : undefined),
}));

const { PinPage, pinnedWidgetId } = await import("./PinPage");
const { blurAnnouncer, pinDragStore, startPinPage } = await import("./start");
const { StopBag } = await import("../../shared/stopBag");

const pinned = (id: string, extra: Partial<BoardWidget> = {}) =>
  boardWidget({ id, kind: "notes", w: 4, h: 3, pin: { layer: "top", frame: { x: 10, y: 20, w: 300, h: 200 }, holdsSlot: false }, ...extra });

let backEnd: ScriptedBackEnd;

beforeEach(() => {
  backEnd = scriptedBackEnd();
  order.length = 0;
  saved.mockClear();
  boardStore.setState({ widgets: [pinned("W1"), pinned("W2", { kind: "tasks" })], error: null });
  pinDragStore.setState({ dragging: false });
});

afterEach(() => {
  vi.useRealTimers();
});

// After the hooks above: the root is made once they have run and unmounted before their clean-up.
const dom = domRoot();

const render = async (id: string) => act(async () => dom.root.render(<PinPage id={id} />));
const press = async (selector: string, button: number) => {
  const target = dom.container.querySelector(selector)!;
  const event = new MouseEvent("pointerdown", { bubbles: true, cancelable: true, button, clientX: 40, clientY: 7 });
  await act(async () => {
    target.dispatchEvent(event);
    await settle();
  });
  return event;
};
const commands = () => backEnd.commands().map((c) => c.cmd);

describe("PinPage", () => {
  it("shows the widget's tile with the grip, the back button and the resize corner", async () => {
    await render("W1");
    const pin = dom.container.querySelector(".pin")!;
    expect(pin.getAttribute("data-layer")).toBe("top");
    expect(pin.classList.contains("ghost")).toBe(false);
    expect(dom.container.querySelector(".tile.kind-notes.pin-tile .body")!.textContent).toBe("note W1");
    const grip = dom.container.querySelector(".tile-grip.pin-grip")!;
    expect(grip.getAttribute("title")).toBe("Drag to move; drop it on the tobri to send it back");
    const back = dom.container.querySelector("button.icon-btn.pin-back")!;
    expect(back.getAttribute("title")).toBe("Send it back into the tobri");
    expect(back.getAttribute("aria-label")).toBe("Send back into the tobri");
    expect(dom.container.querySelector(".pin-resize")!.getAttribute("aria-hidden")).toBe("true");
    expect(dom.container.querySelector("[role=alert]")).toBeNull();
  });

  it("shows nothing for a widget that is not on the board or has no definition", async () => {
    await render("nope");
    expect(dom.container.innerHTML).toBe("");
    await render("W2");
    expect(dom.container.innerHTML).toBe("");
  });

  it("starts the move with the grab of the window at once, the widget's save sent first beside it", async () => {
    let finishSave = () => {};
    saved.mockImplementationOnce(
      () =>
        new Promise<void>((resolve) => {
          order.push("save");
          finishSave = () => {
            order.push("saved");
            resolve();
          };
        }),
    );
    backEnd.on("pins_move", (args) => {
      order.push("move");
      expect(args).toEqual({ id: "W1", grab: { w: window.innerWidth, h: window.innerHeight, x: 40, y: 7 } });
      return [pinned("W1", { pin: { layer: "desktop", frame: { x: 0, y: 0, w: 300, h: 200 }, holdsSlot: false } })];
    });
    await render("W1");
    const event = await press(".pin-grip", 0);
    expect(event.defaultPrevented).toBe(true);
    // The save has not come back, and the move is under way all the same.
    expect(order).toEqual(["save", "move"]);
    expect(dom.container.querySelector(".pin")!.getAttribute("data-layer")).toBe("desktop");
    await act(async () => {
      finishSave();
      await settle();
    });
    expect(order).toEqual(["save", "move", "saved"]);
  });

  it("tells the app it may end only once the widget has saved, when the app quits", async () => {
    let finishSave = () => {};
    saved.mockImplementationOnce(
      () =>
        new Promise<void>((resolve) => {
          order.push("save");
          finishSave = () => {
            order.push("saved");
            resolve();
          };
        }),
    );
    backEnd.on("shell_quit_saved", () => {
      order.push("quit saved");
      return null;
    });
    const bag = new StopBag();
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    void startPinPage("W1", bag);
    await act(settle);
    backEnd.push("shell://quit-requested", { goodbye: false });
    await act(settle);
    expect(order).toEqual(["save"]);
    await act(async () => {
      finishSave();
      await settle();
    });
    expect(order).toEqual(["save", "saved", "quit saved"]);
    bag.stopAll();
    errors.mockRestore();
  });

  it("ignores other buttons on the grip and on the resize corner", async () => {
    await render("W1");
    await press(".pin-grip", 2);
    await press(".pin-resize", 2);
    await press(".pin-grip", 1);
    expect(commands()).toEqual([]);
    expect(saved).not.toHaveBeenCalled();
  });

  it("starts a system resize from the south-east corner", async () => {
    backEnd.on("plugin:window|start_resize_dragging", () => null);
    await render("W1");
    const event = await press(".pin-resize", 0);
    expect(event.defaultPrevented).toBe(true);
    expect(backEnd.commands()).toEqual([{ cmd: "plugin:window|start_resize_dragging", args: { label: expect.any(String), value: "SouthEast" } }]);
  });

  it("sends the widget back after saving; a failure shows in the error line until the next success", async () => {
    let fail = true;
    backEnd.on("pins_unpin", () => {
      order.push("unpin");
      if (fail) throw { kind: "invalidState", message: "this widget isn't pinned" };
      return [pinned("W1", { pin: undefined })];
    });
    await render("W1");
    const back = () => dom.container.querySelector<HTMLButtonElement>(".pin-back")!;
    await act(async () => {
      back().click();
      await settle();
    });
    expect(order).toEqual(["save", "unpin"]);
    expect(dom.container.querySelector("[role=alert]")!.textContent).toBe("this widget isn't pinned");
    fail = false;
    await act(async () => {
      back().click();
      await settle();
    });
    expect(dom.container.querySelector("[role=alert]")).toBeNull();
    // The pin is gone: the ghost look until the window closes.
    expect(dom.container.querySelector(".pin")!.classList.contains("ghost")).toBe(true);
  });

  it("is a ghost while the back end moves the window", async () => {
    await render("W1");
    await act(async () => pinDragStore.setState({ dragging: true }));
    expect(dom.container.querySelector(".pin")!.classList.contains("ghost")).toBe(true);
    await act(async () => pinDragStore.setState({ dragging: false }));
    expect(dom.container.querySelector(".pin")!.classList.contains("ghost")).toBe(false);
  });
});

describe("blurAnnouncer", () => {
  it("announces once after 500 ms without the focus, and not when the focus comes back sooner", () => {
    vi.useFakeTimers();
    const announce = vi.fn();
    const announcer = blurAnnouncer(500, announce);
    announcer.changed(false);
    vi.advanceTimersByTime(499);
    announcer.changed(true);
    vi.advanceTimersByTime(1000);
    expect(announce).not.toHaveBeenCalled();
    announcer.changed(false);
    vi.advanceTimersByTime(499);
    expect(announce).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    vi.advanceTimersByTime(5000);
    expect(announce).toHaveBeenCalledTimes(1);
    announcer.changed(false);
    announcer.stop();
    vi.advanceTimersByTime(5000);
    expect(announce).toHaveBeenCalledTimes(1);
  });
});

describe("pinnedWidgetId", () => {
  it.each([
    ["#01JABC", "01JABC"],
    ["#a%20b%2Fc", "a b/c"],
    ["#bad%zz", "bad%zz"],
    ["", ""],
  ])("%s → %s", (hash, id) => {
    history.replaceState(null, "", "/pin.html" + hash);
    expect(pinnedWidgetId()).toBe(id);
  });
});
