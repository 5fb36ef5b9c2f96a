import { beforeEach, describe, expect, it } from "vitest";
import { boardWidget } from "../shared/records.testing";
import { boardStore } from "./board";
import { setKindHooksLookup } from "./kindHooks";
import { handleSync, setSyncReaction, startSyncListener } from "./syncReactions";
import { scriptedBackEnd, settle, type ScriptedBackEnd } from "./backEnd.testing";

let backEnd: ScriptedBackEnd;
const commands = () => backEnd.commands().map((c) => c.cmd);

beforeEach(() => {
  backEnd = scriptedBackEnd();
  backEnd.on("widgets_list", () => [
    boardWidget({ id: "n1", kind: "notes", w: 3 }),
  ]);
  backEnd.on("timer_get_settings", () => ({}));
  backEnd.on("tasks_get_day_start", () => 0);
});

describe("reactions to other windows' changes", () => {
  it("reloads the board when the back end's pin code announces it", async () => {
    await startSyncListener();
    backEnd.push("sync://changed", { area: "board", from: "host" });
    await settle();
    expect(commands()).toEqual(["widgets_list"]);
  });

  it("ignores the page's own announcements", async () => {
    await startSyncListener();
    backEnd.push("sync://changed", { area: "board", from: "main" });
    await settle();
    expect(commands()).toEqual([]);
  });

  it.each([
    ["timer", ["timer_get_settings"]],
    ["tasks", ["tasks_get_day_start"]],
    ["something-new", []],
  ])("area %s reads %j", async (area, expected) => {
    await handleSync({ area, from: "settings" });
    expect(commands()).toEqual(expected);
  });

  it("drops the cached data of the widget another window changed", async () => {
    const forgotten: string[] = [];
    setKindHooksLookup((w) => (w.kind === "notes" ? { forget: (id) => forgotten.push(id) } : undefined));
    await boardStore.getState().load();
    await handleSync({ area: "widget", from: "pin-n1", id: "n1" });
    await handleSync({ area: "widget", from: "pin-zz", id: "zz" });
    expect(forgotten).toEqual(["n1"]);
  });

  it("hands plug-in and popup changes to their stores", async () => {
    const got: string[] = [];
    await handleSync({ area: "plugins", from: "settings", pluginId: "acme.clock" });
    expect(commands()).toEqual(["widgets_list"]);
    const off = setSyncReaction("plugins", (p) => void got.push(`plugins ${p.pluginId}`));
    setSyncReaction("popups", (p) => void got.push(`popups ${p.preview}`));
    await handleSync({ area: "plugins", from: "settings", pluginId: "acme.clock" });
    await handleSync({ area: "popups", from: "settings", preview: true });
    off();
    await handleSync({ area: "plugins", from: "settings" });
    expect(got).toEqual(["plugins acme.clock", "popups true"]);
    expect(commands()).toEqual(["widgets_list", "widgets_list"]);
  });
});
