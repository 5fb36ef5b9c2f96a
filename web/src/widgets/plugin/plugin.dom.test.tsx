// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { KeptFramesLayer, pluginStore } from "../../plugins";
import { keptFramesStore } from "../../plugins/keptFrames";
import { boardStore } from "../../stores";
import { scriptedBackEnd, settle } from "../../stores/backEnd.testing";
import type { BoardWidget } from "../../shared/types/board";
import type { InstalledPlugin } from "../../shared/types/plugins";
import { pluginWidgetDefinition } from "./index";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const plugin = (id: string, kept: boolean): InstalledPlugin => ({
  id,
  manifest: {
    id,
    name: "Weather",
    version: "1.0.0",
    apiVersion: 1,
    widget: { entry: "index.html", minSize: { w: 2, h: 2 }, defaultSize: { w: 2, h: 2 }, expanded: true, pill: false },
    permissions: kept ? ["background"] : [],
  },
  source: { kind: "marketplace", path: "/plugins/" + id },
  enabled: true,
  grants: kept ? [{ permission: "background", state: "granted" }] : [],
  scopeGrants: [],
  blocked: null,
  installedAt: 1,
  updatedAt: 1,
});

const widget = (pluginId: string): BoardWidget => ({
  id: "w1",
  kind: "plugin",
  pluginId,
  page: 0,
  col: 0,
  row: 0,
  w: 2,
  h: 2,
  createdAt: 1,
  updatedAt: 1,
});

describe("a paused plug-in's widget", () => {
  let container: HTMLDivElement;
  let root: Root;

  const message = () => container.querySelector(".plugin-message");
  const resume = () => container.querySelector<HTMLButtonElement>(".plugin-message button.chip");

  beforeEach(() => {
    const backEnd = scriptedBackEnd();
    backEnd.on("plugins_frame_origin", () => "http://qx-7.localhost:4100");
    backEnd.on("plugins_watch_power", () => null);
    keptFramesStore.setState({ playing: {}, slots: {}, warm: false });
    container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
  });

  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });

  it("shows the pause message on its tile; Resume lifts the pause and the layer brings the frame back", async () => {
    const p = plugin("dev.sleepy", false);
    const w = widget(p.id);
    pluginStore.setState({ plugins: [p], paused: { [p.id]: true }, revisions: {}, prompts: [] });
    boardStore.setState({ widgets: [w], editing: false });
    const { Tile } = pluginWidgetDefinition(w);
    await act(async () => {
      root.render(
        <>
          <KeptFramesLayer expanded shownWidgetId={null} />
          <Tile widget={w} open={() => {}} />
        </>,
      );
      await settle();
    });

    expect(message()?.textContent).toBe("Weather was paused to save powerResume");
    expect(container.querySelector(".plugin-frame-wrap")).toBeNull();
    expect(container.querySelector(".kept-frame")).toBeNull();

    await act(async () => {
      resume()!.click();
      await settle();
    });
    expect(pluginStore.getState().paused).toEqual({});
    expect(message()).toBeNull();
    const slot = container.querySelector(".plugin-frame-wrap");
    expect(slot).not.toBeNull();
    expect(keptFramesStore.getState().slots["w1:tile"]).toBe(slot);
    expect(container.querySelector(".kept-frame")?.getAttribute("data-view-key")).toBe("w1:tile");
  });

  it.each([
    ["a tile", false, "Tile"],
    ["a kept plug-in's expanded view", true, "Expanded"],
  ] as const)("gives %s the same message in place of its frame", async (_what, kept, part) => {
    const p = plugin(kept ? "dev.kept" : "dev.plain", kept);
    const w = widget(p.id);
    pluginStore.setState({ plugins: [p], paused: { [p.id]: true }, revisions: {}, prompts: [] });
    const View = pluginWidgetDefinition(w)[part];
    act(() => root.render(<View widget={w} open={() => {}} />));
    expect(message()?.getAttribute("role")).toBe("status");
    expect(message()?.querySelector("p")?.textContent).toBe("Weather was paused to save power");
    expect(resume()?.textContent).toBe("Resume");
    act(() => resume()!.click());
    expect(message()).toBeNull();
    expect(container.querySelector(".plugin-frame-wrap")).not.toBeNull();
  });
});
