import { describe, expect, it } from "vitest";
import type { BoardWidget } from "../../shared/types/board";
import type { MediaSnapshot } from "../../shared/types/media";
import { boardWidget, installedPlugin, mediaSnapshot, type PluginParts } from "../../shared/records.testing";
import { claimsPill, controlButtons, emptyText, isPlayingCapable, logoSite, mediaWanted, tileLayout } from "./mediaView";

const media = (status: MediaSnapshot["status"], extra: Partial<MediaSnapshot> = {}): MediaSnapshot => mediaSnapshot({ status, ...extra });

const widget = (kind: BoardWidget["kind"], pluginId: string | null = null) => boardWidget({ id: kind + (pluginId ?? ""), kind, pluginId });

const plugin = (id: string, extra: PluginParts = {}) => installedPlugin(id, { grants: [{ permission: "media:read", state: "granted" }], ...extra });

describe("what the media widget shows", () => {
  it.each([
    ["no snapshot yet", null, false, "Nothing playing"],
    ["the session is unavailable", media("playing", { available: false }), false, "Media controls are not available"],
    ["nothing reports", media("none"), false, "Nothing playing"],
    ["something paused", media("paused"), true, null],
    ["something stopped", media("stopped"), true, null],
    ["something playing", media("playing"), true, null],
  ])("%s", (_case, snapshot, capable, empty) => {
    expect(isPlayingCapable(snapshot)).toBe(capable);
    if (empty) expect(emptyText(snapshot)).toBe(empty);
  });

  it("enables each button by what the player can do, and names play/pause by the status", () => {
    const view = (s: MediaSnapshot | null) => controlButtons(s).map((b) => [b.label, b.enabled]);
    expect(view(media("playing"))).toEqual([["Previous", true], ["Pause", true], ["Next", true]]);
    expect(view(media("paused", { canNext: false, canPrevious: false }))).toEqual([
      ["Previous", false],
      ["Play", true],
      ["Next", false],
    ]);
    expect(view(media("playing", { canPlayPause: false }))).toEqual([["Previous", true], ["Pause", false], ["Next", true]]);
    expect(view(null)).toEqual([["Previous", false], ["Play", false], ["Next", false]]);
  });

  it("draws a logo for the four sites only", () => {
    expect(["YouTube", "YouTube Music", "Twitch", "Netflix", "Vimeo", null].map(logoSite)).toEqual([
      "YouTube",
      "YouTube Music",
      "Twitch",
      "Netflix",
      null,
      null,
    ]);
  });
});

describe("tile layout", () => {
  it.each([
    // w, h → layout, art, full controls, header, artist, progress
    [140, 200, "compact", 126, false, false, false, false],
    [300, 110, "strip", 110, true, false, true, false],
    [300, 50, "strip", 50, true, false, false, false],
    [200, 300, "stack", 140, true, true, true, true],
    [300, 200, "row", 126, true, true, true, true],
    [400, 120, "row", 94, true, true, true, false],
    [150, 150, "row", 63, false, true, true, true],
  ])("%i × %i px is %s", (w, h, layout, art, full, header, artist, progress) => {
    const g = tileLayout(w, h, true)!;
    expect([g.layout, g.art, g.fullControls, g.header, g.artist, g.progress]).toEqual([layout, art, full, header, artist, progress]);
    expect(g.title).toBe(layout !== "compact");
  });

  it("draws no art below 32 px and nothing before the width is known", () => {
    expect(tileLayout(120, 30, true)!.art).toBe(32);
    expect(tileLayout(0, 200, true)).toBeNull();
  });

  it("shows the header in every layout but compact while nothing plays, with the app aside only from 220 px", () => {
    expect([tileLayout(300, 100, false)!.header, tileLayout(140, 200, false)!.header]).toEqual([true, false]);
    expect(tileLayout(300, 100, false)!.title).toBe(false);
    expect([tileLayout(219, 200, true)!.headerApp, tileLayout(220, 200, true)!.headerApp, tileLayout(220, 200, false)!.headerApp]).toEqual([
      false,
      true,
      false,
    ]);
  });
});

describe("the media pill claim and the activity signal", () => {
  it("claims the pill only while playing with a media widget on the board", () => {
    const board = [widget("tasks"), widget("media")];
    expect(claimsPill(media("playing"), board)).toBe(true);
    expect(claimsPill(media("paused"), board)).toBe(false);
    expect(claimsPill(null, board)).toBe(false);
    expect(claimsPill(media("playing"), [widget("tasks")])).toBe(false);
  });

  it.each([
    ["the media kind on the board", true, [], null, true],
    ["nothing needs media", false, [widget("tasks")], [plugin("acme.radio")], false],
    ["a plug-in widget with media:read", false, [widget("plugin", "acme.radio")], [plugin("acme.radio")], true],
    [
      "a plug-in widget with media:control",
      false,
      [widget("plugin", "acme.radio")],
      [plugin("acme.radio", { grants: [{ permission: "media:control", state: "granted" }] })],
      true,
    ],
    ["a plug-in asked but not granted", false, [widget("plugin", "acme.radio")], [plugin("acme.radio", { grants: [{ permission: "media:read", state: "ask" }] })], false],
    ["a disabled plug-in", false, [widget("plugin", "acme.radio")], [plugin("acme.radio", { enabled: false })], false],
    ["a blocked plug-in", false, [widget("plugin", "acme.radio")], [plugin("acme.radio", { blocked: "malware" })], false],
    ["a granted plug-in without a widget", false, [widget("plugin", "acme.other")], [plugin("acme.radio")], false],
  ] as const)("%s", (_case, present, widgets, plugins, wanted) => {
    expect(mediaWanted(present, widgets, plugins)).toBe(wanted);
  });
});
