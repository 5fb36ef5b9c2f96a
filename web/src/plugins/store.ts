// pluginStore: a page's copy of the installed plug-ins, their pill claims, the
// waiting updates, developer mode, the install preview, the permission
// prompts, the pause and revision marks and the last error. Every plug-in
// command of the pages goes through here or through pluginsApi; every change
// is announced to the other pages, which then refresh.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";
import { announceSync, errorMessage, onEvent, pluginsApi, type UnlistenFn } from "../ipc";
import { boardStore, setSyncReaction, timerStore } from "../stores";
import type { BuiltinWidgetKind } from "../shared/types/board";
import type {
  InstalledPlugin,
  MarketEntry,
  PendingPluginUpdate,
  Permission,
  GrantState,
  PickedFolder,
  PluginPill,
} from "../shared/types/plugins";
import { parseScopePermission } from "./permissions";

export const BUILTIN_KINDS: Readonly<Record<string, BuiltinWidgetKind>> = {
  "galdrum.tobri.tasks": "tasks",
  "galdrum.tobri.timer": "timer",
  "galdrum.tobri.notes": "notes",
  "galdrum.tobri.media": "media",
};

export type InstallPreview =
  | { kind: "folder"; folder: PickedFolder }
  | { kind: "market"; entry: MarketEntry; installed: boolean }
  | { kind: "update"; update: PendingPluginUpdate; name: string };

export type PromptAnswer = "allow" | "deny" | "dismiss";

export interface PermissionPrompt {
  key: string;
  pluginId: string;
  permission: Permission | string;
  /** The callers waiting for the answer. */
  waiting: ((answer: PromptAnswer) => void)[];
}

export interface PluginState {
  plugins: InstalledPlugin[] | null;
  pills: PluginPill[];
  developerMode: boolean;
  revisions: Readonly<Record<string, number>>;
  paused: Readonly<Record<string, true>>;
  preview: InstallPreview | null;
  pendingUpdates: PendingPluginUpdate[];
  installing: boolean;
  prompts: PermissionPrompt[];
  error: string | null;

  /** Reads developer mode and loads, then follows "plugins://power" and "plugins://changed". */
  init(): Promise<UnlistenFn>;
  refresh(pluginId?: string): Promise<void>;
  showMarket(pluginId: string): Promise<void>;
  showUpdate(update: PendingPluginUpdate): void;
  checkUpdates(): Promise<void>;
  pickFolder(): Promise<void>;
  confirmInstall(): Promise<void>;
  cancelInstall(): void;
  setGrant(pluginId: string, permission: Permission, state: GrantState): Promise<void>;
  setScopeGrant(pluginId: string, service: string, scope: string, state: GrantState): Promise<void>;
  ask(pluginId: string, permission: Permission | string): Promise<PromptAnswer>;
  /** Stores "allow" or "deny" as a grant, then answers every waiting caller. */
  answer(key: string, answer: PromptAnswer): Promise<void>;
  dismissPrompts(): void;
  resume(pluginId: string): void;
  reload(pluginId: string): Promise<void>;
  setEnabled(pluginId: string, enabled: boolean): Promise<void>;
  uninstall(pluginId: string): Promise<void>;
  setDeveloperMode(on: boolean): Promise<void>;
  pillChanged(pluginId: string, claim: PluginPill | null): void;
  clearError(): void;
  /** The frame origin of a plug-in, asked once and kept until it is forgotten. */
  frameOrigin(pluginId: string): Promise<string>;
}

export function createPluginStore() {
  return createStore<PluginState>()((set, get) => {
    const origins = new Map<string, Promise<string>>();
    // Prompts answered "allow" whose grant is being stored: a call checked
    // before the grant was stored comes back asking for it, and must not ask
    // the user a second time.
    const allowing = new Map<string, Promise<void>>();
    const isGranted = (pluginId: string, permission: string) =>
      get()
        .plugins?.find((p) => p.id === pluginId)
        ?.grants.some((g) => g.permission === permission && g.state === "granted") ?? false;

    async function guarded(work: () => Promise<void>): Promise<void> {
      try {
        await work();
        set({ error: null });
      } catch (err) {
        set({ error: errorMessage(err) });
      }
    }

    function raise(ids: string[]): void {
      if (ids.length === 0) return;
      const revisions = { ...get().revisions };
      for (const id of ids) revisions[id] = (revisions[id] ?? 0) + 1;
      set({ revisions });
    }

    async function load(): Promise<void> {
      const [plugins, pills, pendingUpdates] = await Promise.all([
        pluginsApi.list(),
        pluginsApi.pills(),
        pluginsApi.pendingUpdates(),
      ]);
      set({ plugins, pills, pendingUpdates });
      const disabled = new Set<BuiltinWidgetKind>();
      for (const p of plugins) {
        const kind = BUILTIN_KINDS[p.id];
        if (p.source.kind === "bundled" && kind && !p.enabled) disabled.add(kind);
      }
      const board = boardStore.getState();
      const timerWasOff = board.disabledKinds.has("timer");
      board.setDisabledKinds(disabled);
      // No timer keeps running while its kind is off.
      if (!timerWasOff && disabled.has("timer") && timerStore.getState().snapshot !== null) {
        await timerStore.getState().reset();
      }
    }

    const reloadBoard = () => boardStore.getState().load();

    return {
      plugins: null,
      pills: [],
      developerMode: false,
      revisions: {},
      paused: {},
      preview: null,
      pendingUpdates: [],
      installing: false,
      prompts: [],
      error: null,

      async init() {
        await guarded(async () => {
          set({ developerMode: await pluginsApi.getDeveloperMode() });
          await load();
        });
        const stops: UnlistenFn[] = [];
        try {
          stops.push(
            await onEvent<string>("plugins://power", (pluginId) => {
              if (typeof pluginId === "string") set({ paused: { ...get().paused, [pluginId]: true } });
            }),
          );
          stops.push(
            await onEvent<null>("plugins://changed", () => {
              void guarded(async () => {
                await load();
                raise((get().plugins ?? []).map((p) => p.id));
                await reloadBoard();
              });
            }),
          );
        } catch (err) {
          for (const stop of stops) stop();
          throw err;
        }
        const stopSync = setSyncReaction("plugins", (payload) => get().refresh(payload.pluginId));
        return () => {
          stopSync();
          for (const stop of stops) stop();
        };
      },

      refresh: (pluginId) =>
        guarded(async () => {
          await load();
          if (pluginId) raise([pluginId]);
          await reloadBoard();
        }),

      showMarket: (pluginId) =>
        guarded(async () => {
          const entry = await pluginsApi.marketDetails(pluginId);
          const installed = (get().plugins ?? []).some((p) => p.id === pluginId);
          set({ preview: { kind: "market", entry, installed } });
        }),

      showUpdate(update) {
        const name = (get().plugins ?? []).find((p) => p.id === update.id)?.manifest.name ?? update.id;
        set({ preview: { kind: "update", update, name } });
      },

      checkUpdates: () =>
        guarded(async () => {
          await pluginsApi.checkUpdates();
          await load();
          await announceSync({ area: "plugins" });
        }),

      pickFolder: () =>
        guarded(async () => {
          const folder = await pluginsApi.pickFolder();
          set({ preview: folder ? { kind: "folder", folder } : null });
        }),

      confirmInstall: () =>
        guarded(async () => {
          const preview = get().preview;
          if (!preview || get().installing) return;
          set({ installing: true });
          try {
            let installed: InstalledPlugin;
            if (preview.kind === "folder") {
              const m = preview.folder.manifest;
              installed = await pluginsApi.installFolder(preview.folder.path, {
                permissions: m.permissions,
                domains: m.network?.domains ?? [],
              });
            } else if (preview.kind === "market") {
              installed = await pluginsApi.installMarket(preview.entry.id, {
                permissions: preview.entry.permissions ?? [],
                domains: preview.entry.domains ?? [],
              });
            } else {
              installed = await pluginsApi.applyUpdate(preview.update.id);
            }
            set({ preview: null });
            origins.delete(installed.id);
            await load();
            raise([installed.id]);
            await announceSync({ area: "plugins", pluginId: installed.id });
          } finally {
            set({ installing: false });
          }
        }),

      cancelInstall() {
        set({ preview: null });
      },

      setGrant: (pluginId, permission, state) =>
        guarded(async () => {
          replacePlugin(await pluginsApi.setGrant(pluginId, permission, state));
          await announceSync({ area: "plugins" });
        }),

      setScopeGrant: (pluginId, service, scope, state) =>
        guarded(async () => {
          replacePlugin(await pluginsApi.setScopeGrant(pluginId, service, scope, state));
          await announceSync({ area: "plugins" });
        }),

      ask(pluginId, permission) {
        const key = `${pluginId} ${permission}`;
        const storing = allowing.get(key);
        if (storing) return storing.then(() => "allow" as const);
        if (isGranted(pluginId, permission)) return Promise.resolve("allow" as const);
        return new Promise<PromptAnswer>((resolve) => {
          const prompts = get().prompts;
          const open = prompts.find((p) => p.key === key);
          if (open) {
            set({ prompts: prompts.map((p) => (p === open ? { ...p, waiting: [...p.waiting, resolve] } : p)) });
          } else {
            set({ prompts: [...prompts, { key, pluginId, permission, waiting: [resolve] }] });
          }
        });
      },

      async answer(key, answer) {
        const prompt = get().prompts.find((p) => p.key === key);
        if (!prompt) return;
        let stored: (() => void) | undefined;
        if (answer === "allow") allowing.set(key, new Promise<void>((done) => (stored = done)));
        set({ prompts: get().prompts.filter((p) => p !== prompt) });
        if (answer !== "dismiss") {
          // The waiting calls get the answer also when storing it failed (the failure shows as `error`).
          const state: GrantState = answer === "allow" ? "granted" : "denied";
          const scope = parseScopePermission(prompt.permission);
          if (scope) await get().setScopeGrant(prompt.pluginId, scope.service, scope.scope, state);
          else await get().setGrant(prompt.pluginId, prompt.permission as Permission, state);
        }
        allowing.delete(key);
        stored?.();
        for (const resolve of prompt.waiting) resolve(answer);
      },

      dismissPrompts() {
        const prompts = get().prompts;
        set({ prompts: [] });
        for (const p of prompts) for (const resolve of p.waiting) resolve("dismiss");
      },

      resume(pluginId) {
        const paused = { ...get().paused };
        delete paused[pluginId];
        set({ paused });
      },

      reload: (pluginId) =>
        guarded(async () => {
          await pluginsApi.reload(pluginId);
          await load();
          raise([pluginId]);
          await announceSync({ area: "plugins", pluginId });
        }),

      setEnabled: (pluginId, enabled) =>
        guarded(async () => {
          await pluginsApi.setEnabled(pluginId, enabled);
          if (!enabled) origins.delete(pluginId);
          await load();
          raise([pluginId]);
          await announceSync({ area: "plugins", pluginId });
        }),

      uninstall: (pluginId) =>
        guarded(async () => {
          await pluginsApi.uninstall(pluginId);
          origins.delete(pluginId);
          await load();
          await reloadBoard();
          await announceSync({ area: "plugins", pluginId });
        }),

      setDeveloperMode: (on) =>
        guarded(async () => {
          await pluginsApi.setDeveloperMode(on);
          set({ developerMode: on });
        }),

      pillChanged(pluginId, claim) {
        const others = get().pills.filter((p) => p.pluginId !== pluginId);
        set({ pills: claim ? [claim, ...others] : others });
      },

      clearError() {
        set({ error: null });
      },

      frameOrigin(pluginId) {
        let origin = origins.get(pluginId);
        if (!origin) {
          origin = pluginsApi.frameOrigin(pluginId);
          origins.set(pluginId, origin);
          origin.catch(() => {
            if (origins.get(pluginId) === origin) origins.delete(pluginId);
          });
        }
        return origin;
      },
    };

    function replacePlugin(plugin: InstalledPlugin): void {
      const list = get().plugins;
      if (list) set({ plugins: list.map((p) => (p.id === plugin.id ? plugin : p)) });
    }
  });
}

export const pluginStore = createPluginStore();

export function usePlugins<T>(selector: (state: PluginState) => T): T {
  return useStore(pluginStore, selector);
}
