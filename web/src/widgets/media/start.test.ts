import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { pluginStore } from "../../plugins";
import { boardStore, mediaStore } from "../../stores";
import { scriptedBackEnd, settle, type ScriptedBackEnd } from "../../stores/backEnd.testing";
import type { BoardWidget } from "../../shared/types/board";
import { boardWidget, installedPlugin, mediaSnapshot } from "../../shared/records.testing";
import type { StopFn } from "../../shared/stopBag";
import { startActivitySignal, startPlayerBridge } from "./start";

const widget = (kind: BoardWidget["kind"], pluginId: string | null = null) => boardWidget({ id: kind + (pluginId ?? ""), kind, pluginId });

const radio = (enabled: boolean) => installedPlugin("acme.radio", { enabled, grants: [{ permission: "media:read", state: "granted" }] });

const song = mediaSnapshot({ title: "Own song", app: "YT Music", appId: null, artKey: "player:1" });

let backEnd: ScriptedBackEnd;
let stop: StopFn | null;

const sentActive = () => backEnd.commands().filter((c) => c.cmd === "media_set_active").map((c) => c.args.active);
const emitted = (event: string) =>
  backEnd.calls.filter((c) => c.cmd === "plugin:event|emit" && c.args.event === event).map((c) => c.args.payload);

beforeEach(() => {
  backEnd = scriptedBackEnd();
  backEnd.on("media_set_active", () => null);
  backEnd.on("media_control", () => null);
  stop = null;
  boardStore.setState({ widgets: [], disabledKinds: new Set() });
  pluginStore.setState({ plugins: [] });
  mediaStore.setState({ snapshot: null, os: null, player: null, art: {}, error: null });
});

afterEach(() => stop?.());

describe("the activity signal", () => {
  it("sends only changes: media widget added, removed; a granted plug-in widget keeps it on until the plug-in is disabled", async () => {
    stop = startActivitySignal();
    boardStore.setState({ widgets: [widget("media")] });
    boardStore.setState({ widgets: [widget("media"), widget("tasks")] });
    boardStore.setState({ widgets: [widget("media"), widget("plugin", "acme.radio")] });
    pluginStore.setState({ plugins: [radio(true)] });
    boardStore.setState({ widgets: [widget("plugin", "acme.radio")] });
    pluginStore.setState({ plugins: [radio(false)] });
    await settle();
    expect(sentActive()).toEqual([false, true, false]);
  });

  it("counts a turned-off media kind as absent", async () => {
    boardStore.setState({ widgets: [widget("media")] });
    stop = startActivitySignal();
    boardStore.setState({ disabledKinds: new Set(["media"]) });
    await settle();
    expect(sentActive()).toEqual([true, false]);
  });

  it("forgets a value the back end refused, so the next change sends it again", async () => {
    backEnd.hold("media_set_active");
    stop = startActivitySignal();
    backEnd.held[0]!.reject({ kind: "internal", message: "down" });
    await settle();
    boardStore.setState({ widgets: [widget("tasks")] });
    await settle();
    expect(backEnd.held.map((c) => c.args.active)).toEqual([false, false]);
  });
});

describe("the player bridge", () => {
  it("in the panel: answers an ask with the player and its art, tells each change, and runs controls from other windows", async () => {
    mediaStore.getState().setPlayer(song, "data:image/png;base64,AAAA");
    stop = await startPlayerBridge("main");
    const handed: string[] = [];
    const offController = mediaStore.getState().setPlayerController((action) => void handed.push(action));
    backEnd.push("media://player-ask", null);
    await settle();
    expect(emitted("media://player")).toEqual([{ player: song, art: "data:image/png;base64,AAAA" }]);

    const paused = { ...song, status: "paused" as const };
    mediaStore.getState().setPlayer(paused);
    await settle();
    expect(emitted("media://player").at(-1)).toEqual({ player: paused, art: "data:image/png;base64,AAAA" });

    backEnd.push("media://player-control", "next");
    backEnd.push("media://player-control", "format-disk");
    await settle();
    expect(handed).toEqual(["next"]);
    offController();
  });

  it("in another window: asks once, follows the panel's player, and sends its controls to the panel", async () => {
    stop = await startPlayerBridge("pin-01");
    expect(emitted("media://player-ask")).toEqual([null]);
    backEnd.push("media://player", { player: song, art: "data:image/png;base64,BBBB" });
    const state = mediaStore.getState();
    expect([state.player, state.snapshot, state.art["player:1"]]).toEqual([song, song, "data:image/png;base64,BBBB"]);

    await mediaStore.getState().control("playPause");
    await settle();
    expect(emitted("media://player-control")).toEqual(["playPause"]);
    expect(backEnd.commands().filter((c) => c.cmd === "media_control")).toEqual([]);

    // Once stopped, the controls go to the back end again.
    stop();
    stop = null;
    await mediaStore.getState().control("next");
    expect(backEnd.commands().filter((c) => c.cmd === "media_control").map((c) => c.args)).toEqual([{ action: "next" }]);
  });
});
