import { describe, expect, it } from "vitest";
import { mockIPC } from "../platform/testing";
import type { SyncPayload } from "../shared/types/sync";
import { announceSync, onSync, SYNC_EVENT } from "./sync";

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("cross-page sync", () => {
  it("announces with the page's own label and ignores its own announcement", async () => {
    const backEnd = mockIPC(() => null);
    const got: SyncPayload[] = [];
    await onSync((p) => got.push(p));

    await announceSync({ area: "board" });
    await settle();
    expect(backEnd.calls.find((c) => c.cmd === "plugin:event|emit")?.args).toEqual({
      event: SYNC_EVENT,
      payload: { area: "board", from: "main" },
    });
    expect(got).toEqual([]);

    backEnd.push(SYNC_EVENT, { area: "board", from: "host" });
    backEnd.push(SYNC_EVENT, { area: "widget", from: "pin-01J", id: "01J" });
    expect(got).toEqual([
      { area: "board", from: "host" },
      { area: "widget", from: "pin-01J", id: "01J" },
    ]);
  });

  it("a failed announcement only reaches the console", async () => {
    mockIPC(() => null);
    const logged: unknown[][] = [];
    const error = console.error;
    console.error = (...args: unknown[]) => logged.push(args);
    try {
      const { installTransport } = await import("../platform");
      installTransport({ call: () => Promise.reject("gone"), startEvents: () => {} });
      await expect(announceSync({ area: "timer" })).resolves.toBeUndefined();
    } finally {
      console.error = error;
    }
    expect(logged).toEqual([["announce failed", "gone"]]);
  });
});
