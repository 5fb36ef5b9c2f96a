// General: how the app starts, its look over maximized windows, pop-ups,
// the two global shortcuts and the display it shows on.
import { Check, Keyboard, Maximize2, MonitorSmartphone, Power, Sparkles } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { announceSync, errorMessage, shellApi } from "../ipc";
import { popupStore } from "../panel";
import type { HotkeyState, MaximizedLook, MonitorList, PopupPrefs } from "../shared/types/shell";
import { useStore } from "zustand";
import { Group, Note, Page, Row, Segmented, Slider, ToggleRow } from "./blocks";
import { heldLabels, heldOf, recordKey, type Held } from "./shortcut";

function Startup() {
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    shellApi.getAutostart().then(
      (on) => live && setEnabled(on),
      () => live && setEnabled(false),
    );
    return () => {
      live = false;
    };
  }, []);
  const change = async (on: boolean) => {
    const before = enabled;
    setEnabled(on);
    setFailed(false);
    try {
      setEnabled(await shellApi.setAutostart(on));
    } catch {
      setEnabled(before);
      setFailed(true);
    }
  };
  return (
    <Group title="Startup">
      <ToggleRow
        icon={<Power size={16} />}
        title="Start at login"
        desc="Tobri Galdrum opens by itself when you sign in."
        checked={enabled ?? false}
        disabled={enabled === null}
        onChange={(on) => void change(on)}
      />
      {failed && <Note tone="error">Couldn't change this — try from the tray icon.</Note>}
    </Group>
  );
}

const LOOKS: { value: MaximizedLook; label: string; desc: string }[] = [
  { value: "pill", label: "Full pill", desc: "The tobri stays as it is." },
  {
    value: "idle",
    label: "Pill when idle",
    desc: "A thin line while you type or move the mouse, so it stays out of your way; the pill again after 8 seconds without either.",
  },
  { value: "line", label: "Slim line", desc: "Always a thin line, until you open it." },
];

function MaximizedWindows() {
  const [look, setLook] = useState<MaximizedLook | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let live = true;
    shellApi.getMaximizedLook().then(
      (value) => live && setLook(value),
      () => live && setLook("idle"),
    );
    return () => {
      live = false;
    };
  }, []);
  const change = async (next: MaximizedLook) => {
    const before = look;
    setLook(next);
    setFailed(false);
    try {
      await shellApi.setMaximizedLook(next);
    } catch {
      setLook(before);
      setFailed(true);
    }
  };
  const shown = LOOKS.find((l) => l.value === look);
  return (
    <Group
      title="Over maximized windows"
      desc="Either way the tobri opens only on a quick flick up or a short rest on it, so reaching for tabs doesn't open it."
    >
      <Row icon={<Maximize2 size={16} />} title="When a window fills the screen" desc={shown?.desc}>
        {look !== null && (
          <Segmented label="When a window fills the screen" options={LOOKS} value={look} onChange={(v) => void change(v)} />
        )}
      </Row>
      {failed && <Note tone="error">Couldn't change this. Try again.</Note>}
    </Group>
  );
}

function Popups() {
  const prefs = useStore(popupStore, (s) => s.prefs);
  const save = (change: Partial<PopupPrefs>) => {
    popupStore
      .getState()
      .setPrefs({ ...popupStore.getState().prefs, ...change })
      .catch((err) => console.error("save pop-ups failed", err));
  };
  const sources: { key: "timer" | "media" | "plugins"; title: string; desc: string }[] = [
    { key: "timer", title: "Focus timer", desc: "A focus session or break ends." },
    { key: "media", title: "Music", desc: "A new song starts." },
    { key: "plugins", title: "Plugins", desc: "Plugins you allowed to pop up, a few times an hour at most." },
  ];
  return (
    <Group title="Pop-ups" desc="When something happens, the tobri grows for a moment to show it, then tucks back in.">
      <ToggleRow
        icon={<Sparkles size={16} />}
        title="Pop up when something happens"
        checked={prefs.enabled}
        onChange={(on) => save({ enabled: on })}
      />
      {sources.map((s) => (
        <ToggleRow
          key={s.key}
          title={s.title}
          desc={s.desc}
          checked={prefs[s.key]}
          disabled={!prefs.enabled}
          onChange={(on) => save({ [s.key]: on })}
        />
      ))}
      {prefs.enabled && (
        <div className="row slider-row">
          <Slider
            label="Show for"
            min={2}
            max={15}
            value={prefs.seconds}
            format={(n) => `${n} seconds`}
            onChange={(n) => save({ seconds: n })}
          />
        </div>
      )}
      <Row title="See what it looks like" desc="Shows a sample in the tobri.">
        <button
          type="button"
          className="chip"
          onClick={() =>
            void announceSync({ area: "popups", preview: true }).catch((err) => console.error("pop-up sample failed", err))
          }
        >
          Try it
        </button>
      </Row>
    </Group>
  );
}

const NO_SHORTCUT: HotkeyState = { label: "", accelerator: null, custom: false, off: false };
const NO_HELD: Held = { ctrl: false, alt: false, shift: false, meta: false };
const SAVED_MS = 2000;

interface ShortcutKind {
  title: string;
  get: () => Promise<HotkeyState>;
  set: (accelerator: string | null) => Promise<HotkeyState>;
  hint?: string;
  canTurnOff: boolean;
  noneText: string;
}

function ShortcutRow({ kind }: { kind: ShortcutKind }) {
  const [state, setState] = useState<HotkeyState | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [saved, setSaved] = useState(false);
  const [recording, setRecording] = useState(false);
  const [held, setHeld] = useState<Held>(NO_HELD);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    let live = true;
    kind.get().then(
      (s) => live && setState(s),
      () => live && setState(NO_SHORTCUT),
    );
    return () => {
      live = false;
      if (savedTimer.current !== null) clearTimeout(savedTimer.current);
    };
  }, [kind]);

  const save = async (accelerator: string | null) => {
    setFailure(null);
    try {
      setState(await kind.set(accelerator));
      setSaved(true);
      if (savedTimer.current !== null) clearTimeout(savedTimer.current);
      savedTimer.current = setTimeout(() => setSaved(false), SAVED_MS);
    } catch (err) {
      setFailure(errorMessage(err));
    }
  };

  useEffect(() => {
    if (!recording) return;
    const onDown = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      const step = recordKey(e);
      if (step.kind === "held") setHeld(step.held);
      else {
        setRecording(false);
        setHeld(NO_HELD);
        if (step.kind === "save") void save(step.accelerator);
      }
    };
    const onUp = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopImmediatePropagation();
      setHeld(heldOf(e));
    };
    window.addEventListener("keydown", onDown, true);
    window.addEventListener("keyup", onUp, true);
    return () => {
      window.removeEventListener("keydown", onDown, true);
      window.removeEventListener("keyup", onUp, true);
    };
    // save only reads the row's shortcut kind, which stays the same for the row's life
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [recording]);

  if (state === null) return null;
  const hasLabel = state.label !== "" && state.label !== null;

  let keys;
  if (recording) {
    const labels = heldLabels(held);
    keys =
      labels.length === 0 ? (
        <span className="keys-hint">Press the new shortcut…</span>
      ) : (
        <span className="keys">
          {labels.map((k) => (
            <kbd key={k}>{k}</kbd>
          ))}
          <span className="keys-hint">+ a key…</span>
        </span>
      );
  } else if (hasLabel) {
    keys = (
      <span className="keys">
        {saved ? (
          <span className="keys-tag saved">
            <Check size={12} /> Saved
          </span>
        ) : (
          !state.custom && <span className="keys-tag">Automatic</span>
        )}
        {state.label.split("+").map((k, i) => (
          <kbd key={i}>{k}</kbd>
        ))}
      </span>
    );
  } else {
    keys = <span className="keys-tag">{state.off ? "Off" : "None set"}</span>;
  }

  let desc: string | undefined;
  let tone: "error" | undefined;
  if (recording) desc = "Hold Ctrl, Alt or Win and press a key — for example Ctrl+Alt+N. Esc cancels.";
  else if (failure) {
    desc = failure;
    tone = "error";
  } else if (!hasLabel && !state.off) desc = kind.noneText;
  else if (state.off) desc = undefined;
  else desc = kind.hint;

  return (
    <Row
      icon={<Keyboard size={16} />}
      className={recording ? "shortcut-row recording" : "shortcut-row"}
      title={kind.title}
      desc={desc}
      descTone={tone}
    >
      {keys}
      {recording ? (
        <button
          type="button"
          className="chip small"
          onClick={() => {
            setRecording(false);
            setHeld(NO_HELD);
          }}
        >
          Cancel
        </button>
      ) : (
        <>
          {(state.custom || state.off) && (
            <button type="button" className="chip small" title="Go back to the automatic shortcut" onClick={() => void save(null)}>
              {state.off ? "Turn on" : "Reset"}
            </button>
          )}
          {kind.canTurnOff && !state.off && (
            <button type="button" className="chip small" title="No shortcut: frees the keys for other apps" onClick={() => void save("off")}>
              Off
            </button>
          )}
          <button
            type="button"
            className="chip small primary"
            onClick={() => {
              setFailure(null);
              setHeld(NO_HELD);
              setRecording(true);
            }}
          >
            {hasLabel ? "Change" : "Set"}
          </button>
        </>
      )}
    </Row>
  );
}

const SHORTCUTS: ShortcutKind[] = [
  {
    title: "Open or close the tobri",
    get: shellApi.getHotkey,
    set: shellApi.setHotkey,
    canTurnOff: false,
    noneText: "The automatic shortcuts are all used by other apps. Set your own, or hover the top of the screen.",
  },
  {
    title: "Hide for 10 minutes",
    get: shellApi.getSnoozeHotkey,
    set: shellApi.setSnoozeHotkey,
    hint: "Press again to bring it back sooner.",
    canTurnOff: true,
    noneText: "The automatic shortcuts are all in use. Set your own, or use the tray icon.",
  },
];

function Shortcuts() {
  return (
    <Group title="Shortcuts" desc="Work from any app, even full-screen ones.">
      {SHORTCUTS.map((kind) => (
        <ShortcutRow key={kind.title} kind={kind} />
      ))}
    </Group>
  );
}

function Display() {
  const [list, setList] = useState<MonitorList | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    shellApi.listMonitors().then(
      (l) => {
        if (!live) return;
        setList(l);
        setChosen(l.selected);
      },
      (err) => live && setError(errorMessage(err)),
    );
    return () => {
      live = false;
    };
  }, []);
  if (list === null && error === null) return null;
  if (list !== null && list.monitors.length < 2) return null;

  const monitors = list?.monitors ?? [];
  const known = chosen !== null && monitors.some((m) => m.id === chosen);
  const change = async (id: string | null) => {
    const before = chosen;
    setChosen(id);
    setError(null);
    try {
      await shellApi.setMonitor(id);
    } catch (err) {
      setChosen(before);
      setError(errorMessage(err));
    }
  };
  return (
    <Group title="Display">
      {list !== null && (
        <Row
          icon={<MonitorSmartphone size={16} />}
          title="Show the tobri on"
          desc={chosen !== null && !known ? "Your chosen display isn't connected — showing on the primary one." : undefined}
        >
          <select
            className="input compact"
            aria-label="Show the tobri on"
            value={known ? chosen! : ""}
            onChange={(e) => void change(e.target.value === "" ? null : e.target.value)}
          >
            <option value="">Primary display (follows the display settings)</option>
            {monitors.map((m) => (
              <option key={m.id} value={m.id}>
                {m.label + (m.primary ? " · primary" : "")}
              </option>
            ))}
          </select>
        </Row>
      )}
      {error !== null && <Note tone="error">{error}</Note>}
    </Group>
  );
}

export function GeneralPage() {
  return (
    <Page title="General" desc="How Tobri Galdrum starts, when it pops up, and how you reach it.">
      <Startup />
      <MaximizedWindows />
      <Popups />
      <Shortcuts />
      <Display />
    </Page>
  );
}
