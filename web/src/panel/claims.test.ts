import { describe, expect, it } from "vitest";
import type { BoardWidget } from "../shared/types/board";
import type { PluginPill } from "../shared/types/plugins";
import { TASKS_PILL_PRIORITY } from "../widgets/tasks/pill";
import { TIMER_PILL_PRIORITY } from "../widgets/timer/pill";
import { CLAIM_PRIORITY, pickClaim, pluginClaimPick } from "./claims";

const claim = (key: string, priority: number) => ({ key, priority, node: key });

describe("pill claims", () => {
  it("has the priorities timer 100, media 50, plug-in 20, tasks 10, and the kinds use them", () => {
    expect(CLAIM_PRIORITY).toEqual({ timer: 100, media: 50, plugin: 20, tasks: 10 });
    expect(TIMER_PILL_PRIORITY).toBe(CLAIM_PRIORITY.timer);
    expect(TASKS_PILL_PRIORITY).toBe(CLAIM_PRIORITY.tasks);
  });

  it.each([
    ["nothing claims", [null, null], null],
    ["the timer over music, a plug-in and a task", [claim("tasks:1", 10), claim("timer", 100), claim("media", 50), claim("plugin:p", 20)], "timer"],
    ["music over a plug-in and a task once the timer is gone", [claim("tasks:1", 10), null, claim("media", 50), claim("plugin:p", 20)], "media"],
    ["a plug-in over a task", [claim("tasks:1", 10), null, null, claim("plugin:p", 20)], "plugin:p"],
    ["an equal priority keeps the earlier claim", [claim("first", 20), claim("second", 20)], "first"],
  ])("%s", (_name, claims, winner) => {
    expect(pickClaim(claims)?.key ?? null).toBe(winner);
  });
});

describe("the plug-in claim", () => {
  const widget = (pluginId: string): BoardWidget =>
    ({ id: "w-" + pluginId, kind: "plugin", pluginId, page: 0, col: 0, row: 0, w: 2, h: 2, createdAt: 0, updatedAt: 0 }) as BoardWidget;
  const pill = (pluginId: string, expiresAt: number | null): PluginPill => ({
    pluginId,
    text: pluginId + " says hi",
    icon: "star",
    progress: null,
    expiresAt,
    updatedAt: 0,
  });

  it("takes the first live pill of a plug-in on the board and re-checks at the earliest expiry", () => {
    const pills = [pill("gone", null), pill("soon", 1500), pill("later", 9000), pill("old", 900)];
    const widgets = [widget("soon"), widget("later"), widget("old")];
    expect(pluginClaimPick(pills, widgets, 1000)).toEqual({ pill: pills[1], nextExpiry: 1500 });
    // The pill that expires hands the claim to the next one.
    expect(pluginClaimPick(pills, widgets, 1500)).toEqual({ pill: pills[2], nextExpiry: 9000 });
    expect(pluginClaimPick(pills, widgets, 9000)).toEqual({ pill: null, nextExpiry: null });
  });
});
