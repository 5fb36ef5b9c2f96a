// The frame host: one sandboxed plug-in frame for one widget view. It asks for
// the plug-in's frame origin, loads the frame, hands it its port, answers its
// calls through the call path, pushes the page's events into it while it is
// ready, watches that it keeps answering, and shows a message with a button
// when something went wrong or the plug-in was paused.
import { useCallback, useEffect, useRef, useState } from "react";
import { ALARMS_CHANGED_EVENT, errorMessage, IpcError, onEvent, type UnlistenFn } from "../ipc";
import { dayStore, mediaStore, notesStore, tasksStore, timerStore, usePanelStyleInUse, useBoard } from "../stores";
import type { BoardWidget } from "../shared/types/board";
import type { InstalledPlugin } from "../shared/types/plugins";
import { createFrameBridge, type FrameBridge, type FrameSize } from "./bridge";
import { countRunning, MEDIA_SERVICE, NOTES_SERVICE, registerBridge, runPluginCall, TASKS_SERVICE, TIMER_SERVICE } from "./callPath";
import { frameTheme } from "./frameTheme";
import { keptFramesStore, viewKey, type WidgetViewName } from "./keptFrames";
import { grantMap, postHandshake, type HandshakePoster } from "./serviceHost";
import { pluginStore, usePlugins } from "./store";

export const FRAME_START_DELAY_MS = 320;
export const FRAME_PING_EVERY_MS = 5000;
export const FRAME_PING_TIMEOUT_MS = 2000;
export const RELOAD_WINDOW_MS = 10_000;
export const MAX_RELOADS = 3;

export interface FrameHostProps {
  plugin: InstalledPlugin;
  widget: BoardWidget;
  view: WidgetViewName;
  /** Given only for tile frames. */
  onOpenExpanded?: () => void;
  /** Given only for expanded frames. */
  onClose?: () => void;
  hidden?: boolean;
  immediate?: boolean;
  /** Posts the handshake (tests stand in for the frame here). */
  handshake?: HandshakePoster;
}

interface Keyed<T> {
  key: string;
  value: T;
}

/** What a plug-in paused by the power watcher shows instead of its frame. */
export const pausedMessage = (plugin: InstalledPlugin) => `${plugin.manifest.name} was paused to save power`;

export interface PluginMessageProps {
  text: string;
  /** The button's label. */
  action: string;
  onAction: () => void;
}

/** The message that stands in for a plug-in frame: its text and one button. */
export function PluginMessage({ text, action, onAction }: PluginMessageProps) {
  return (
    <div className="plugin-message" role="status">
      <p title={text}>{text}</p>
      <button type="button" className="chip" onClick={onAction}>
        {action}
      </button>
    </div>
  );
}

const granted = (plugin: InstalledPlugin, permission: string) =>
  plugin.grants.some((g) => g.permission === permission && g.state === "granted");

export function FrameHost({ plugin, widget, view, onOpenExpanded, onClose, hidden = false, immediate = false, handshake = postHandshake }: FrameHostProps) {
  const revision = usePlugins((s) => s.revisions[plugin.id] ?? 0);
  const paused = usePlugins((s) => !!s.paused[plugin.id]);
  const editing = useBoard((s) => s.editing);
  const panelStyle = usePanelStyleInUse();
  const [reloads, setReloads] = useState(0);
  const [origin, setOrigin] = useState<Keyed<string> | null>(null);
  const [failure, setFailure] = useState<Keyed<string> | null>(null);
  const [readyKey, setReadyKey] = useState<string | null>(null);
  const [bridge, setBridge] = useState<FrameBridge | null>(null);
  const bridgeRef = useRef<FrameBridge | null>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const frameRef = useRef<HTMLIFrameElement>(null);
  const reloadTimes = useRef<number[]>([]);

  const frameKey = `${plugin.id}:${revision}:${reloads}`;
  const name = plugin.manifest.name;
  const key = viewKey(widget.id, view);
  const visible = !editing && !hidden;

  // What the handlers read: always the latest props.
  const latest = useRef({ plugin, widget, view, onOpenExpanded, onClose, visible, frameKey, panelStyle });
  latest.current = { plugin, widget, view, onOpenExpanded, onClose, visible, frameKey, panelStyle };

  const ready = readyKey === frameKey && bridge !== null && !bridge.closed;
  const shownFailure = failure?.key === frameKey ? failure.value : null;
  const message = shownFailure ?? (paused ? pausedMessage(plugin) : null);

  const closeBridge = useCallback(() => {
    bridgeRef.current?.close();
    bridgeRef.current = null;
    setBridge(null);
  }, []);

  // A new frame key: wait, then ask for the origin; leaving the key cancels it and closes the bridge.
  useEffect(() => {
    if (paused) return;
    let live = true;
    const timer = setTimeout(() => {
      pluginStore
        .getState()
        .frameOrigin(plugin.id)
        .then(
          (value) => live && setOrigin({ key: frameKey, value }),
          (err) => live && setFailure({ key: frameKey, value: errorMessage(err) }),
        );
    }, immediate ? 0 : FRAME_START_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
      closeBridge();
    };
    // `immediate` counts only when a key starts
  }, [frameKey, paused, plugin.id, closeBridge]);

  const measure = (): FrameSize => {
    const { widget } = latest.current;
    const box = boxRef.current?.getBoundingClientRect();
    return { cols: widget.w, rows: widget.h, px: { w: Math.round(box?.width ?? 0), h: Math.round(box?.height ?? 0) } };
  };

  const onLoad = () => {
    const frame = frameRef.current;
    if (!frame) return;
    if (bridgeRef.current) {
      // the frame loaded a second document: it navigated or reloaded itself
      closeBridge();
      const now = performance.now();
      reloadTimes.current = [...reloadTimes.current.filter((t) => now - t < RELOAD_WINDOW_MS), now];
      if (reloadTimes.current.length > MAX_RELOADS) setFailure({ key: frameKey, value: `${name} keeps reloading` });
      else setReloads((r) => r + 1);
      return;
    }
    const channel = new MessageChannel();
    const ownKey = frameKey;
    const created = createFrameBridge(channel.port1, {
      context: () => {
        const { plugin, widget, view, panelStyle } = latest.current;
        return {
          apiVersion: 1,
          pluginId: plugin.id,
          widgetId: widget.id,
          view,
          size: measure(),
          theme: frameTheme(plugin.id, panelStyle),
          locale: navigator.language,
          permissions: grantMap(plugin),
        };
      },
      openExpanded: () => {
        const { plugin, view, onOpenExpanded } = latest.current;
        if (view !== "tile" || !plugin.manifest.widget.expanded || !onOpenExpanded) return false;
        onOpenExpanded();
        return true;
      },
      close: () => {
        const { view, onClose } = latest.current;
        if (view !== "expanded" || !onClose) return false;
        onClose();
        return true;
      },
      call: async (c) => {
        if (c.method === "serviceReply") throw new IpcError("invalidState", "only a service frame answers service calls");
        const { plugin, widget } = latest.current;
        const result = await runPluginCall(plugin, widget.id, c);
        if (c.method === "audioPlaying") keptFramesStore.getState().setPlaying(key, c.playing === true);
        return result;
      },
      onReady: () => {
        if (latest.current.frameKey === ownKey) setReadyKey(ownKey);
      },
      today: () => dayStore.getState().today,
      focused: () => document.hasFocus() && document.activeElement === frameRef.current,
    });
    bridgeRef.current = created;
    setBridge(created);
    handshake(frame, channel.port2);
  };

  // While ready: counted for the power watch and listed for service events.
  useEffect(() => {
    if (!ready || !bridge) return;
    const uncount = countRunning();
    const unregister = registerBridge(plugin.id, bridge);
    return () => {
      unregister();
      uncount();
      keptFramesStore.getState().setPlaying(key, false);
    };
  }, [ready, bridge, plugin.id, key]);

  // Clear the playing mark when the host goes away.
  useEffect(() => () => keptFramesStore.getState().setPlaying(key, false), [key]);

  // Pings.
  useEffect(() => {
    if (!ready || !bridge) return;
    let outstanding = false;
    const timer = setInterval(() => {
      if (outstanding) return;
      outstanding = true;
      void bridge.ping(FRAME_PING_TIMEOUT_MS).then((ok) => {
        outstanding = false;
        if (ok || bridgeRef.current !== bridge) return;
        closeBridge();
        setFailure({ key: latest.current.frameKey, value: `${latest.current.plugin.manifest.name} isn't responding` });
      });
    }, FRAME_PING_EVERY_MS);
    return () => clearInterval(timer);
  }, [ready, bridge, closeBridge]);

  // Size.
  useEffect(() => {
    const box = boxRef.current;
    if (!ready || !bridge || !box) return;
    let last: string | null = null;
    const send = () => {
      const size = measure();
      const json = JSON.stringify(size);
      if (json === last) return;
      last = json;
      bridge.send("resize", size);
    };
    send();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(send);
    observer.observe(box);
    return () => observer.disconnect();
    // the widget's cells count too
  }, [ready, bridge, widget.w, widget.h]);

  // Theme: on the next animation frame after ready and after every panel style change.
  useEffect(() => {
    if (!ready || !bridge) return;
    const frame = requestAnimationFrame(() => bridge.send("theme", frameTheme(plugin.id, panelStyle)));
    return () => cancelAnimationFrame(frame);
  }, [ready, bridge, plugin.id, panelStyle]);

  // Visibility.
  useEffect(() => {
    if (ready && bridge) bridge.send("visibility", visible);
  }, [ready, bridge, visible]);

  // Grants.
  const grantsJson = JSON.stringify(grantMap(plugin));
  useEffect(() => {
    if (ready && bridge) bridge.send("permissions", JSON.parse(grantsJson));
  }, [ready, bridge, grantsJson]);

  // The page's data events, each only while the plug-in holds its grant.
  useEffect(() => {
    if (!ready || !bridge) return;
    const has = (permission: string) => granted(latest.current.plugin, permission);
    const changed = (service: string) => bridge.send("service", { service, event: "changed" });
    const stops: (() => void)[] = [];
    let live = true;
    const listen = (promise: Promise<UnlistenFn>) =>
      promise.then(
        (stop) => (live ? stops.push(stop) : stop()),
        (err) => console.error("plugin frame listener failed", err),
      );
    listen(onEvent(ALARMS_CHANGED_EVENT, () => has("alarms") && bridge.send("alarms", null)));
    listen(onEvent<string>("plugins://settings-changed", (id) => id === latest.current.plugin.id && bridge.send("settings", null)));
    stops.push(
      mediaStore.subscribe((s, prev) => {
        if (s.snapshot === prev.snapshot || !has("media:read")) return;
        bridge.send("media", null);
        changed(MEDIA_SERVICE);
      }),
      timerStore.subscribe((s, prev) => {
        if (s.snapshot === prev.snapshot || !has("timer:read")) return;
        bridge.send("timer", null);
        changed(TIMER_SERVICE);
      }),
      tasksStore.subscribe((s, prev) => {
        if (s.lists !== prev.lists && has("tasks:read")) changed(TASKS_SERVICE);
      }),
      notesStore.subscribe((s, prev) => {
        if (s.entries === prev.entries || !has("notes:read")) return;
        const moved = Object.keys(s.entries).some((k) => !k.startsWith("page:") && s.entries[k]?.note !== prev.entries[k]?.note);
        if (moved) changed(NOTES_SERVICE);
      }),
    );
    return () => {
      live = false;
      for (const stop of stops) stop();
    };
  }, [ready, bridge]);

  const restart = () => {
    reloadTimes.current = [];
    if (paused) pluginStore.getState().resume(plugin.id);
    setFailure(null);
    setReloads((r) => r + 1);
  };

  if (message) {
    return (
      <div className="plugin-host" ref={boxRef}>
        <PluginMessage text={message} action={paused && !shownFailure ? "Resume" : "Reload"} onAction={restart} />
      </div>
    );
  }

  const src = origin?.key === frameKey ? `${origin.value}/${plugin.manifest.widget.entry}?view=${view}` : null;
  return (
    <div className="plugin-host" ref={boxRef}>
      {src && (
        <iframe
          key={frameKey}
          ref={frameRef}
          className={"plugin-frame" + (ready ? " ready" : "")}
          src={src}
          sandbox="allow-scripts"
          allow={granted(plugin, "audio:play") ? "autoplay" : undefined}
          referrerPolicy="no-referrer"
          title={`${name} widget`}
          onLoad={onLoad}
        />
      )}
      {!ready && <div className="plugin-skeleton" aria-hidden="true" />}
    </div>
  );
}
