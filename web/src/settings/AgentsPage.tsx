// AI agents: what agents may do, the local MCP server with its address, token
// and set-up snippets, the cloud relay, and the recent agent activity. The
// back end stores and enforces all of it; the page reads and writes the
// settings. The token never goes to the console.
import {
  CalendarDays,
  ChartColumn,
  Check,
  Cloud,
  Copy,
  Eye,
  EyeOff,
  Hash,
  KeyRound,
  Laptop,
  Link,
  ListChecks,
  RefreshCw,
  Timer,
} from "lucide-react";
import type { ReactNode } from "react";
import { useEffect, useRef, useState } from "react";
import { agentsApi, errorMessage } from "../ipc";
import type { AccessArea, AccessLevel, AgentActivity, AgentSettings, AgentStatus } from "../shared/types/agents";
import {
  ACCESS_ROWS,
  ACTIVITY_KEPT,
  accessOptions,
  activityDescription,
  cloudDescription,
  connectorUrl,
  localAddress,
  localDescription,
  portInput,
  portToSave,
  snippets,
  tokenShown,
  withAccess,
  withActivity,
} from "./agentsText";
import { Group, GroupBody, Note, Page, Row, Segmented, ToggleRow } from "./blocks";

const COPIED_MS = 1500;
const AREA_ICONS: Record<AccessArea, ReactNode> = {
  tasks: <ListChecks size={16} />,
  timer: <Timer size={16} />,
  stats: <ChartColumn size={16} />,
  events: <CalendarDays size={16} />,
};
const ROTATE_QUESTION = "Make a new token? Agents set up with the old one stop working.";

function CopyButton({ text, label = "Copy" }: { text: string; label?: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return (
    <button
      type="button"
      className="chip"
      aria-label={copied ? "Copied" : label}
      onClick={async () => {
        try {
          await navigator.clipboard.writeText(text);
        } catch {
          return;
        }
        setCopied(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), COPIED_MS);
      }}
    >
      {copied ? <Check size={14} /> : <Copy size={14} />} {copied ? "Copied" : "Copy"}
    </button>
  );
}

function PortRow({ port, save }: { port: number; save: (port: number) => void }) {
  const [text, setText] = useState(String(port));
  useEffect(() => setText(String(port)), [port]);
  const commit = () => {
    const wanted = portToSave(text, port);
    if (wanted === null) setText(String(port));
    else save(wanted);
  };
  return (
    <Row icon={<Hash size={16} />} title="Port" desc="Change it if another app uses this one.">
      <input
        className="input compact number port-input"
        type="text"
        inputMode="numeric"
        aria-label="Port"
        value={text}
        onChange={(e) => setText(portInput(e.target.value))}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === "Enter") e.currentTarget.blur();
        }}
      />
    </Row>
  );
}

function RotateDialog({ open, onClose, onConfirm }: { open: boolean; onClose: () => void; onConfirm: () => void }) {
  const dialog = useRef<HTMLDialogElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    const d = dialog.current;
    if (!d) return;
    if (open && !d.open) {
      d.showModal();
      cancel.current?.focus();
    } else if (!open && d.open) d.close();
  }, [open]);
  return (
    <dialog
      ref={dialog}
      className="sheet-dialog confirm-dialog"
      aria-label="New token"
      onCancel={(e) => {
        e.preventDefault();
        onClose();
      }}
    >
      {open && (
        <div className="install-sheet">
          <div className="sheet-title">
            <h2>New token</h2>
          </div>
          <p className="confirm-text">{ROTATE_QUESTION}</p>
          <div className="sheet-buttons">
            <button ref={cancel} type="button" className="chip" onClick={onClose}>
              Cancel
            </button>
            <button type="button" className="chip primary" onClick={onConfirm}>
              Make a new token
            </button>
          </div>
        </div>
      )}
    </dialog>
  );
}

function LocalGroup(props: {
  settings: AgentSettings;
  status: AgentStatus | null;
  token: string | null;
  save: (next: AgentSettings) => void;
  rotate: () => void;
}) {
  const { settings, status, token, save, rotate } = props;
  const [shown, setShown] = useState(false);
  const [asking, setAsking] = useState(false);
  const address = localAddress(status, settings.port);
  const errored = settings.local && status?.local === "error";
  return (
    <Group
      title="On this PC"
      desc="For agents running on this PC: Claude Code, Claude Desktop, Cursor, VS Code… Only this PC can connect, with the token below."
    >
      <ToggleRow
        icon={<Laptop size={16} />}
        title="Local agents"
        desc={<span className={errored ? "error-text" : undefined}>{localDescription(status, settings.port)}</span>}
        checked={settings.local}
        onChange={(local) => save({ ...settings, local })}
      />
      {settings.local && (
        <>
          <PortRow port={settings.port} save={(port) => save({ ...settings, port })} />
          <Row icon={<KeyRound size={16} />} title="Token" desc="Agents send it with every call. Treat it like a password.">
            {!(shown && token !== null) && (
              <code className="token" aria-label="Token">
                {tokenShown(token, false)}
              </code>
            )}
            <button type="button" className="chip" disabled={token === null} onClick={() => setShown(!shown)}>
              {shown ? <EyeOff size={14} /> : <Eye size={14} />} {shown ? "Hide" : "Show"}
            </button>
            <button type="button" className="chip" onClick={() => setAsking(true)}>
              <RefreshCw size={14} /> New token
            </button>
          </Row>
          {shown && token !== null && (
            <GroupBody className="token-line">
              <code className="token revealed" aria-label="Token">
                {tokenShown(token, true)}
              </code>
            </GroupBody>
          )}
          {token !== null && (
            <GroupBody className="snippets">
              {snippets(address, token).map((s) => (
                <figure className="snippet" key={s.label} aria-label={s.label}>
                  <figcaption>
                    <span>{s.label}</span>
                    <CopyButton text={s.text} label={`Copy ${s.label}`} />
                  </figcaption>
                  <pre>{s.text}</pre>
                </figure>
              ))}
            </GroupBody>
          )}
        </>
      )}
      <RotateDialog
        open={asking}
        onClose={() => setAsking(false)}
        onConfirm={() => {
          setAsking(false);
          rotate();
        }}
      />
    </Group>
  );
}

function CloudGroup(props: { settings: AgentSettings; status: AgentStatus | null; save: (next: AgentSettings) => void }) {
  const { settings, status, save } = props;
  const url = connectorUrl(status);
  return (
    <Group
      title="Cloud agents"
      desc="For online agent apps that take a custom MCP connector, such as Claude and ChatGPT on the web. They reach this PC through the app's service."
    >
      <ToggleRow
        icon={<Cloud size={16} />}
        title="Cloud agents"
        desc={cloudDescription(settings, status)}
        checked={settings.cloud}
        onChange={(cloud) => save({ ...settings, cloud })}
      />
      {settings.cloud && (
        <>
          <Row
            icon={<Link size={16} />}
            title="Connector URL"
            desc="In your agent app, add a custom connector with this address and sign in with your account."
          >
            <code className="token connector">{url}</code>
            <CopyButton text={url} label="Copy connector URL" />
          </Row>
          <GroupBody>
            <Note>
              When this PC is offline, agents are told so. Changes to tasks and events can then wait in a queue, sealed so
              only this PC can read them, and run when it's back. Anything still waiting after 24 hours is dropped.
            </Note>
          </GroupBody>
        </>
      )}
    </Group>
  );
}

function ActivityGroup({ activity }: { activity: readonly AgentActivity[] }) {
  return (
    <Group title="Recent activity" desc="Since the app started. Kept on this PC only." className="activity">
      {activity.length === 0 ? (
        <Row title="Nothing yet" desc="Calls from agents show up here." />
      ) : (
        activity.map((entry, i) => (
          <Row
            key={`${entry.at}-${i}-${entry.tool}`}
            className="activity-row"
            icon={entry.source === "local" ? <Laptop size={16} /> : <Cloud size={16} />}
            title={<span className={entry.ok ? undefined : "error-text"}>{entry.summary}</span>}
            desc={activityDescription(entry)}
          />
        ))
      )}
    </Group>
  );
}

export function AgentsPage() {
  const [settings, setSettings] = useState<AgentSettings | null>(null);
  const [status, setStatus] = useState<AgentStatus | null>(null);
  const [activity, setActivity] = useState<AgentActivity[]>([]);
  const [token, setToken] = useState<string | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const reading = useRef(false);
  // The settings as last stored, for putting back after a failed save.
  const stored = useRef<AgentSettings | null>(null);

  useEffect(() => {
    let live = true;
    const unlisten = [
      agentsApi.onStatus((next) => live && setStatus(next)),
      agentsApi.onActivity((entry) => live && setActivity((list) => withActivity(list, entry))),
    ];
    Promise.all([agentsApi.getSettings(), agentsApi.status(), agentsApi.activity()]).then(
      ([s, st, log]) => {
        if (!live) return;
        stored.current = s;
        setSettings(s);
        setStatus(st);
        setActivity(log.slice(0, ACTIVITY_KEPT));
      },
      (err) => live && setLoadError(errorMessage(err)),
    );
    return () => {
      live = false;
      for (const u of unlisten) void u.then((off) => off());
    };
  }, []);

  // The token is read once the local server is on and kept while the page lives.
  const localOn = settings?.local ?? false;
  useEffect(() => {
    if (!localOn || token !== null || reading.current) return;
    reading.current = true;
    agentsApi.token().then(
      (t) => setToken(t),
      () => {
        reading.current = false;
      },
    );
  }, [localOn, token]);

  const save = (next: AgentSettings) => {
    const before = stored.current;
    setSettings(next);
    agentsApi.setSettings(next).then(
      (saved) => {
        stored.current = saved;
        setSettings(saved);
        setError(null);
      },
      (err) => {
        setSettings(before);
        setError(errorMessage(err));
      },
    );
  };

  const rotate = () => {
    agentsApi.rotateToken().then(
      (t) => setToken(t),
      (err) => setError(errorMessage(err)),
    );
  };

  const desc = "Let AI agents (Claude, ChatGPT, Cursor…) use your tasks, focus timer, stats and events through MCP.";
  if (loadError !== null) {
    return (
      <Page title="AI agents" desc={desc}>
        <Note tone="error">{loadError}</Note>
      </Page>
    );
  }
  return (
    <Page title="AI agents" desc={desc}>
      {settings !== null && (
        <div className="agents">
          <Group
            title="What agents may do"
            desc="Applies to every agent, on this PC and in the cloud. What an agent does shows up in the app right away."
          >
            {ACCESS_ROWS.map((row) => (
              <Row key={row.area} icon={AREA_ICONS[row.area]} title={row.title} desc={row.desc}>
                <Segmented<AccessLevel>
                  label={row.title}
                  options={accessOptions(row)}
                  value={settings.access[row.area]}
                  onChange={(level) => save(withAccess(settings, row.area, level))}
                />
              </Row>
            ))}
          </Group>
          <LocalGroup
            key={settings.port}
            settings={settings}
            status={status}
            token={token}
            save={save}
            rotate={rotate}
          />
          <CloudGroup settings={settings} status={status} save={save} />
          {error !== null && <Note tone="error">{error}</Note>}
          <ActivityGroup activity={activity} />
        </div>
      )}
    </Page>
  );
}
