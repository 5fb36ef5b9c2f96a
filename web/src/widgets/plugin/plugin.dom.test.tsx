// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { KeptFramesLayer, pluginStore } from "../../plugins";
import { keptFramesStore } from "../../plugins/keptFrames";
import { boardStore } from "../../stores";
import { scriptedBackEnd, settle } from "../../stores/backEnd.testing";
import { domRoot } from "../../kit/domRoot.testing";
import { boardWidget, installedPlugin } from "../../shared/records.testing";
import { pluginWidgetDefinition } from "./index";

// A kept plug-in holds the background permission; its expanded view opens.
const plugin = (id: string, kept: boolean) =>
  installedPlugin(id, {
    manifest: { widget: { expanded: true } },
    grants: kept ? [{ permission: "background", state: "granted" }] : [],
  });

const widget = (pluginId: string) => boardWidget({ kind: "plugin", pluginId });

describe("a paused plug-in's widget", () => {
  const dom = domRoot();
  const message = () => dom.container.querySelector(".plugin-message");
  const resume = () => dom.container.querySelector<HTMLButtonElement>(".plugin-message button.chip");

  beforeEach(() => {
    const backEnd = scriptedBackEnd();
    backEnd.on("plugins_frame_origin", () => "http://qx-7.localhost:4100");
    backEnd.on("plugins_watch_power", () => null);
    keptFramesStore.setState({ playing: {}, slots: {}, warm: false });
  });

  it("shows the pause message on its tile; Resume lifts the pause and the layer brings the frame back", async () => {
    const p = plugin("dev.sleepy", false);
    const w = widget(p.id);
    pluginStore.setState({ plugins: [p], paused: { [p.id]: true }, revisions: {}, prompts: [] });
    boardStore.setState({ widgets: [w], editing: false });
    const { Tile } = pluginWidgetDefinition(w);
    await act(async () => {
      dom.root.render(
        <>
          <KeptFramesLayer expanded shownWidgetId={null} />
          <Tile widget={w} open={() => {}} />
        </>,
      );
      await settle();
    });

    expect(message()?.textContent).toBe("Weather was paused to save powerResume");
    expect(dom.container.querySelector(".plugin-frame-wrap")).toBeNull();
    expect(dom.container.querySelector(".kept-frame")).toBeNull();

    await act(async () => {
      resume()!.click();
      await settle();
    });
    expect(pluginStore.getState().paused).toEqual({});
    expect(message()).toBeNull();
    const slot = dom.container.querySelector(".plugin-frame-wrap");
    expect(slot).not.toBeNull();
    expect(keptFramesStore.getState().slots["w1:tile"]).toBe(slot);
    expect(dom.container.querySelector(".kept-frame")?.getAttribute("data-view-key")).toBe("w1:tile");
  });

  it.each([
    ["a tile", false, "Tile"],
    ["a kept plug-in's expanded view", true, "Expanded"],
  ] as const)("gives %s the same message in place of its frame", async (_what, kept, part) => {
    const p = plugin(kept ? "dev.kept" : "dev.plain", kept);
    const w = widget(p.id);
    pluginStore.setState({ plugins: [p], paused: { [p.id]: true }, revisions: {}, prompts: [] });
    const View = pluginWidgetDefinition(w)[part];
    dom.render(<View widget={w} open={() => {}} />);
    expect(message()?.getAttribute("role")).toBe("status");
    expect(message()?.querySelector("p")?.textContent).toBe("Weather was paused to save power");
    expect(resume()?.textContent).toBe("Resume");
    act(() => resume()!.click());
    expect(message()).toBeNull();
    expect(dom.container.querySelector(".plugin-frame-wrap")).not.toBeNull();
  });
});
