import { beforeEach, describe, expect, it, vi } from "vitest";
import { createUpdateStore } from "./updates";
import { scriptedBackEnd, settle, type ScriptedBackEnd } from "./backEnd.testing";
import { updateStatus as status } from "../shared/records.testing";

let backEnd: ScriptedBackEnd;
let store: ReturnType<typeof createUpdateStore>;

beforeEach(() => {
  backEnd = scriptedBackEnd();
  store = createUpdateStore();
});

describe("updateStore", () => {
  it("reads the status, then follows pushed changes", async () => {
    backEnd.on("update_status", () => status({ state: "idle", checkedAt: 1000 }));
    const off = await store.getState().init();
    expect(store.getState().status?.checkedAt).toBe(1000);
    backEnd.push("update://changed", status({ state: "available", version: "1.2.3" }));
    expect(store.getState().status).toMatchObject({ state: "available", version: "1.2.3" });
    off();
  });

  it("keeps a change pushed while the first read is on its way over that read's older answer", async () => {
    backEnd.hold("update_status");
    const started = store.getState().init();
    await settle();
    expect(backEnd.held.map((c) => c.cmd)).toEqual(["update_status"]);
    backEnd.push("update://changed", status({ state: "downloading", version: "1.2.3", progress: 0.4 }));
    backEnd.held[0].resolve(status({ state: "available", version: "1.2.3" }));
    await started;
    expect(store.getState().status).toMatchObject({ state: "downloading", progress: 0.4 });
    backEnd.push("update://changed", status({ state: "installing", version: "1.2.3" }));
    expect(store.getState().status?.state).toBe("installing");
  });

  it("keeps following changes when the first read fails", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    backEnd.on("update_status", () => {
      throw { kind: "internal", message: "updater is not running" };
    });
    await store.getState().init();
    expect(store.getState().status).toBeNull();
    expect(logged).toHaveBeenCalledWith("update status failed", expect.anything());
    backEnd.push("update://changed", status({ state: "checking" }));
    expect(store.getState().status?.state).toBe("checking");
    logged.mockRestore();
  });
});
