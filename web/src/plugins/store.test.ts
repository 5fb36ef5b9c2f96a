import { beforeEach, describe, expect, it } from "vitest";
import { boardStore, timerStore } from "../stores";
import { handleSync } from "../stores/syncReactions";
import { scriptedBackEnd, settle, type ScriptedBackEnd } from "../stores/backEnd.testing";
import type { GrantState, InstalledPlugin, Permission, PickedFolder } from "../shared/types/plugins";
import type { TimerSnapshot } from "../shared/types/timer";
import { installedPlugin, type PluginParts } from "../shared/records.testing";
import { createPluginStore } from "./store";

// Built in unless the test says where it came from.
const plugin = (id: string, extra: PluginParts = {}) =>
  installedPlugin(id, { manifest: { name: id.split(".").pop()!, widget: { defaultSize: { w: 3, h: 2 } } }, source: { kind: "bundled" }, ...extra });

let backEnd: ScriptedBackEnd;
let store: ReturnType<typeof createPluginStore>;
let installed: InstalledPlugin[];

/** The "sync://changed" announcements the page sent. */
function announcements(): unknown[] {
  return backEnd.calls
    .filter((c) => c.cmd === "plugin:event|emit" && (c.args as { event: string }).event === "sync://changed")
    .map((c) => (c.args as { payload: { area: string; pluginId?: string } }).payload)
    .map(({ area, pluginId }) => (pluginId === undefined ? { area } : { area, pluginId }));
}

beforeEach(() => {
  backEnd = scriptedBackEnd();
  installed = ["tasks", "timer", "notes", "media"].map((k) => plugin(`galdrum.tobri.${k}`));
  backEnd.on("plugins_list", () => installed);
  backEnd.on("plugins_pills", () => []);
  backEnd.on("plugins_pending_updates", () => []);
  backEnd.on("plugins_get_developer_mode", () => false);
  backEnd.on("widgets_list", () => []);
  backEnd.on("plugins_set_enabled", ({ pluginId, enabled }) => {
    installed = installed.map((p) => (p.id === pluginId ? { ...p, enabled: enabled as boolean } : p));
    return installed.find((p) => p.id === pluginId);
  });
  boardStore.setState({ disabledKinds: new Set() });
  timerStore.setState({ snapshot: null });
  store = createPluginStore();
});

describe("pluginStore", () => {
  it("loads the plug-ins, their pills and updates, and marks turned-off built-in kinds", async () => {
    installed[2] = { ...installed[2], enabled: false }; // notes
    installed.push(plugin("dev.off", { source: { kind: "folder", path: "/p" }, enabled: false }));
    backEnd.on("plugins_pills", () => [{ pluginId: "dev.off", text: "hi", icon: null, progress: null, expiresAt: null, updatedAt: 1 }]);
    backEnd.on("plugins_get_developer_mode", () => true);
    const stop = await store.getState().init();
    const s = store.getState();
    expect(s.error).toBeNull();
    expect(s.developerMode).toBe(true);
    expect(s.plugins?.map((p) => p.id)).toEqual([...installed.map((p) => p.id)]);
    expect(s.pills).toHaveLength(1);
    // Only built-in plug-ins give kinds; a folder plug-in that is off does not.
    expect([...boardStore.getState().disabledKinds]).toEqual(["notes"]);

    // "plugins://changed": a load, every plug-in's revision raised, the board reloaded.
    installed[2] = { ...installed[2], enabled: true };
    backEnd.push("plugins://changed", null);
    await settle();
    expect([...boardStore.getState().disabledKinds]).toEqual([]);
    expect(store.getState().revisions).toEqual(Object.fromEntries(installed.map((p) => [p.id, 1])));
    expect(backEnd.commands().filter((c) => c.cmd === "widgets_list")).toHaveLength(1);

    backEnd.push("plugins://power", "dev.off");
    expect(store.getState().paused).toEqual({ "dev.off": true });
    store.getState().resume("dev.off");
    expect(store.getState().paused).toEqual({});

    // Another window's announcement refreshes through the store.
    await handleSync({ area: "plugins", from: "settings", pluginId: "galdrum.tobri.notes" });
    expect(store.getState().revisions["galdrum.tobri.notes"]).toBe(2);
    stop();
    backEnd.push("plugins://power", "galdrum.tobri.tasks");
    expect(store.getState().paused).toEqual({});
  });

  it("resets a running timer when its kind is turned off, and only then", async () => {
    const snapshot = { phase: "focus" } as unknown as TimerSnapshot;
    timerStore.setState({ snapshot });
    backEnd.on("timer_reset", () => snapshot);
    backEnd.on("timer_history", () => []);
    await store.getState().init();
    expect(backEnd.commands().filter((c) => c.cmd === "timer_reset")).toHaveLength(0);

    await store.getState().setEnabled("galdrum.tobri.timer", false);
    expect(store.getState().error).toBeNull();
    expect(boardStore.getState().disabledKinds.has("timer")).toBe(true);
    expect(backEnd.commands().filter((c) => c.cmd === "timer_reset")).toHaveLength(1);

    // Still off at the next load: no second reset. Turning it on starts nothing.
    await store.getState().refresh();
    await store.getState().setEnabled("galdrum.tobri.timer", true);
    expect(boardStore.getState().disabledKinds.has("timer")).toBe(false);
    expect(backEnd.commands().filter((c) => c.cmd.startsWith("timer_") && c.cmd !== "timer_history").map((c) => c.cmd)).toEqual([
      "timer_reset",
    ]);
    await settle();
    expect(announcements()).toEqual([
      { area: "plugins", pluginId: "galdrum.tobri.timer" },
      { area: "plugins", pluginId: "galdrum.tobri.timer" },
    ]);
  });

  it("puts a failure's text in error and keeps its data; the next success clears it", async () => {
    await store.getState().init();
    const before = store.getState().plugins;
    // A command a later part of the app brings is not there yet.
    backEnd.on("plugins_reload", () => {
      throw { kind: "internal", message: "Command plugins_reload not found" };
    });
    await expect(store.getState().reload("galdrum.tobri.tasks")).resolves.toBeUndefined();
    expect(store.getState().error).toBe("Command plugins_reload not found");
    expect(store.getState().plugins).toBe(before);
    expect(store.getState().revisions).toEqual({});

    backEnd.on("plugins_uninstall", () => {
      throw { kind: "invalidState", message: "Built-in plugins can be turned off, not removed" };
    });
    await store.getState().uninstall("galdrum.tobri.tasks");
    expect(store.getState().error).toBe("Built-in plugins can be turned off, not removed");
    backEnd.on("plugins_set_developer_mode", () => null);
    await store.getState().setDeveloperMode(true);
    expect(store.getState().error).toBeNull();
    expect(store.getState().developerMode).toBe(true);
    expect(announcements()).toEqual([]);
  });

  it("installs a folder preview once, with what the preview showed", async () => {
    await store.getState().init();
    const folder: PickedFolder = {
      path: "/dev/weather",
      manifest: { ...plugin("dev.weather").manifest, permissions: ["network"], network: { domains: ["api.example.com"] } },
      installed: false,
    };
    backEnd.on("plugins_pick_folder", () => folder);
    backEnd.on("plugins_frame_origin", () => "http://qx-0.localhost");
    backEnd.hold("plugins_install_folder");
    await store.getState().pickFolder();
    expect(store.getState().preview).toEqual({ kind: "folder", folder });

    const first = store.getState().confirmInstall();
    const second = store.getState().confirmInstall();
    await settle();
    expect(backEnd.held).toHaveLength(1);
    expect(backEnd.held[0].args).toEqual({
      path: "/dev/weather",
      confirmed: { permissions: ["network"], domains: ["api.example.com"] },
    });
    expect(store.getState().installing).toBe(true);
    const added = plugin("dev.weather", { source: { kind: "folder", path: "/dev/weather" } });
    installed.push(added);
    backEnd.held[0].resolve(added);
    await Promise.all([first, second]);
    expect(store.getState().installing).toBe(false);
    expect(store.getState().preview).toBeNull();
    expect(store.getState().plugins?.at(-1)?.id).toBe("dev.weather");
    expect(store.getState().revisions).toEqual({ "dev.weather": 1 });
    await settle();
    expect(announcements()).toEqual([{ area: "plugins", pluginId: "dev.weather" }]);

    // A cancelled dialog leaves no preview.
    backEnd.on("plugins_pick_folder", () => null);
    await store.getState().pickFolder();
    expect(store.getState().preview).toBeNull();
  });

  it("asks for a frame origin once, again after a failure or once the plug-in was turned off", async () => {
    await store.getState().init();
    let asked = 0;
    backEnd.on("plugins_frame_origin", () => {
      asked += 1;
      if (asked === 2) throw { kind: "invalidState", message: "Too many plugins are open at once — remove one first" };
      return `http://qx-${asked}.localhost`;
    });
    expect(await store.getState().frameOrigin("dev.a")).toBe("http://qx-1.localhost");
    expect(await store.getState().frameOrigin("dev.a")).toBe("http://qx-1.localhost");
    expect(asked).toBe(1);
    installed.push(plugin("dev.a", { source: { kind: "folder", path: "/a" } }));
    await store.getState().setEnabled("dev.a", false);
    await expect(store.getState().frameOrigin("dev.a")).rejects.toMatchObject({ kind: "invalidState" });
    expect(await store.getState().frameOrigin("dev.a")).toBe("http://qx-3.localhost");
  });

  it("keeps permission prompts in arrival order, one per plug-in and permission", async () => {
    const a1 = store.getState().ask("dev.a", "clipboard:read");
    const b = store.getState().ask("dev.b", "files");
    const a2 = store.getState().ask("dev.a", "clipboard:read");
    expect(store.getState().prompts.map((p) => [p.pluginId, p.permission, p.waiting.length])).toEqual([
      ["dev.a", "clipboard:read", 2],
      ["dev.b", "files", 1],
    ]);
    store.getState().answer(store.getState().prompts[0].key, "allow");
    expect(await a1).toBe("allow");
    expect(await a2).toBe("allow");
    store.getState().dismissPrompts();
    expect(await b).toBe("dismiss");
    expect(store.getState().prompts).toEqual([]);
  });

  it("does not ask again for a permission just allowed, while or after its grant is stored", async () => {
    installed = [plugin("dev.a")];
    backEnd.on("plugins_set_grant", ({ pluginId, permission, state }) => {
      installed = installed.map((p) =>
        p.id === pluginId ? { ...p, grants: [{ permission: permission as Permission, state: state as GrantState }] } : p,
      );
      return installed.find((p) => p.id === pluginId);
    });
    await store.getState().init();
    const first = store.getState().ask("dev.a", "tasks:read");
    const answering = store.getState().answer(store.getState().prompts[0].key, "allow");
    // A call checked before the grant was stored comes back asking for it.
    const late = store.getState().ask("dev.a", "tasks:read");
    expect(store.getState().prompts).toEqual([]);
    await answering;
    expect(await first).toBe("allow");
    expect(await late).toBe("allow");
    expect(await store.getState().ask("dev.a", "tasks:read")).toBe("allow");
    expect(store.getState().prompts).toEqual([]);
    // Taken back in the settings: the next call asks again.
    await store.getState().setGrant("dev.a", "tasks:read", "denied");
    void store.getState().ask("dev.a", "tasks:read");
    expect(store.getState().prompts.map((p) => p.permission)).toEqual(["tasks:read"]);
  });

  it("puts a changed pill claim first and drops a cleared one", () => {
    const pill = (pluginId: string, text: string) => ({ pluginId, text, icon: null, progress: null, expiresAt: null, updatedAt: 1 });
    store.setState({ pills: [pill("a", "1"), pill("b", "2")] });
    store.getState().pillChanged("b", pill("b", "3"));
    expect(store.getState().pills.map((p) => p.text)).toEqual(["3", "1"]);
    store.getState().pillChanged("a", null);
    expect(store.getState().pills.map((p) => p.pluginId)).toEqual(["b"]);
  });
});
