import { beforeEach, describe, expect, it } from "vitest";
import { mediaSnapshot } from "../shared/records.testing";
import type { MediaSnapshot } from "../shared/types/media";
import { createMediaStore, mergeMedia, OWN_WEB_VIEW_APP_ID } from "./media";
import { scriptedBackEnd, type ScriptedBackEnd } from "./backEnd.testing";

const media = (status: MediaSnapshot["status"], extra: Partial<MediaSnapshot> = {}): MediaSnapshot =>
  mediaSnapshot({ status, appId: "spotify.exe", ...extra });

describe("mergeMedia", () => {
  const os = media("playing");
  const player = media("paused", { title: "Own song", appId: null });
  it.each([
    ["no player: the system session", os, null, os],
    ["a playing player wins", os, media("playing", { title: "Own" }), "player"],
    ["the system reporting the app's own web view is the player", media("playing", { appId: OWN_WEB_VIEW_APP_ID, title: "Own song" }), player, "player"],
    ["another app playing wins over a paused player", os, player, os],
    ["a paused system session does not", media("paused"), player, "player"],
    ["an unavailable one neither", media("playing", { available: false }), player, "player"],
  ])("%s", (_case, osSnapshot, playerSnapshot, expected) => {
    const shown = mergeMedia(osSnapshot, playerSnapshot);
    expect(shown).toBe(expected === "player" ? playerSnapshot : expected);
  });
});

describe("mediaStore", () => {
  let backEnd: ScriptedBackEnd;
  beforeEach(() => {
    backEnd = scriptedBackEnd();
    backEnd.on("media_get", () => media("paused"));
    backEnd.on("media_control", () => null);
  });

  it("hands the controls of its own player to the player and the rest to the system", async () => {
    const store = createMediaStore();
    await store.getState().init();
    const handed: string[] = [];
    store.getState().setPlayerController((action) => void handed.push(action));
    await store.getState().control("next");
    store.getState().setPlayer(media("playing", { title: "Own" }), "data:image/png;base64,AAAA");
    await store.getState().control("playPause");
    expect(handed).toEqual(["playPause"]);
    expect(backEnd.commands().filter((c) => c.cmd === "media_control")).toEqual([{ cmd: "media_control", args: { action: "next" } }]);
  });

  it("asks for each album art once and remembers a missing one", async () => {
    const store = createMediaStore();
    backEnd.hold("media_get_art");
    const first = store.getState().loadArt("k1");
    void store.getState().loadArt("k1");
    expect(backEnd.held).toHaveLength(1);
    backEnd.held[0].reject({ kind: "internal", message: "Something went wrong" });
    await first;
    await store.getState().loadArt("k1");
    expect(backEnd.held).toHaveLength(1);
    expect(store.getState().art).toEqual({ k1: null });
  });
});
