// Installed plug-ins: waiting updates, the user's plug-ins with their
// permissions and data, the built-in ones, the update check and developer mode.
import { ChevronRight, FolderOpen, Package, RotateCw, Trash2, X } from "lucide-react";
import { useEffect, useState } from "react";
import { pluginsApi } from "../ipc";
import { ConfirmButton, IconButton } from "../kit";
import { pluginStore, usePlugins } from "../plugins";
import { useBoard } from "../stores";
import type { InstalledPlugin, PickedFile } from "../shared/types/plugins";
import { Group, Note, Page, Row, Switch, ToggleRow } from "./blocks";
import { manifestBudget, permissionText } from "./permissionTexts";
import { sizeText } from "./pluginSettings";

export function removeText(widgets: number): string {
  if (widgets === 0) return "Click again — removes its data";
  return `Click again — removes ${widgets} ${widgets === 1 ? "widget" : "widgets"} and their data`;
}

function Badge({ children, tone }: { children: string; tone?: "accent" | "muted" }) {
  return <span className={["badge", tone].filter(Boolean).join(" ")}>{children}</span>;
}

function PermissionsAndData({ plugin }: { plugin: InstalledPlugin }) {
  const [files, setFiles] = useState<PickedFile[] | null>(null);
  const [used, setUsed] = useState<number | null>(null);
  useEffect(() => {
    let live = true;
    void Promise.allSettled([pluginsApi.files(plugin.id), pluginsApi.storageUsed(plugin.id)]).then(([f, u]) => {
      if (!live) return;
      if (f.status === "fulfilled") setFiles(f.value);
      if (u.status === "fulfilled") setUsed(u.value);
    });
    return () => {
      live = false;
    };
  }, [plugin.id]);

  const store = pluginStore.getState();
  const budget = manifestBudget(plugin.manifest);
  const provides = plugin.manifest.provides;
  const offered = provides && typeof provides === "object" ? Object.keys(provides as object) : [];
  return (
    <div className="plugin-details">
      {plugin.grants.length === 0 && plugin.scopeGrants.length === 0 && <p className="muted">No permissions.</p>}
      {plugin.grants.map((g) => (
        <div key={g.permission} className="grant-line">
          <Switch
            label={permissionText(g.permission)}
            checked={g.state === "granted"}
            onChange={(on) => void store.setGrant(plugin.id, g.permission, on ? "granted" : "denied")}
          />
          {g.state === "ask" && <Badge tone="accent">asks first</Badge>}
          {g.permission === "background" && budget && <span className="muted small">{budget}</span>}
        </div>
      ))}
      {plugin.scopeGrants.map((g) => (
        <div key={`${g.service} ${g.scope}`} className="grant-line">
          <Switch
            label={g.text ?? `“${g.scope}” of ${g.service}`}
            checked={g.state === "granted"}
            onChange={(on) => void store.setScopeGrant(plugin.id, g.service, g.scope, on ? "granted" : "denied")}
          />
          {g.text === null ? <Badge>not installed</Badge> : g.state === "ask" && <Badge tone="accent">asks first</Badge>}
        </div>
      ))}
      {offered.length > 0 && <p className="muted">Offers services: {offered.join(", ")}</p>}
      {files !== null && files.length > 0 && (
        <>
          <h3 className="details-head">Files it can read</h3>
          {files.map((f) => (
            <div key={f.handle} className="file-line">
              <span title={f.path}>{f.name}</span>
              <IconButton
                label={`Remove access to ${f.name}`}
                onClick={() =>
                  void pluginsApi
                    .forgetFile(plugin.id, f.handle)
                    .then(() => setFiles((all) => (all ?? []).filter((x) => x.handle !== f.handle)))
                    .catch((err) => console.error("forget file failed", err))
                }
              >
                <X size={14} />
              </IconButton>
            </div>
          ))}
        </>
      )}
      {used !== null && <p className="muted">Stores {sizeText(used)}.</p>}
    </div>
  );
}

function PluginRow({ plugin, widgets }: { plugin: InstalledPlugin; widgets: number }) {
  const [open, setOpen] = useState(false);
  const store = pluginStore.getState();
  const name = plugin.manifest.name;
  const folder = plugin.source.kind === "folder" ? plugin.source.path : null;
  let desc;
  if (plugin.blocked !== null) {
    desc = <span className="error-text">Removed by Tobri Galdrum for safety: {plugin.blocked}</span>;
  } else if (folder !== null) {
    desc = <span title={folder}>{folder}</span>;
  } else {
    desc = plugin.manifest.description;
  }
  return (
    <div className="plugin-item">
      <Row
        icon={<Package size={16} />}
        title={
          <>
            {name} <span className="muted">{plugin.manifest.version}</span>
            {folder !== null && <Badge tone="accent">DEV</Badge>}
          </>
        }
        desc={desc}
      >
        {folder !== null && (
          <IconButton label="Reload from folder" onClick={() => void store.reload(plugin.id)}>
            <RotateCw size={15} />
          </IconButton>
        )}
        <ConfirmButton
          label={`Remove ${name}`}
          armedLabel={removeText(widgets)}
          icon={<Trash2 size={15} />}
          action={() => void store.uninstall(plugin.id)}
        />
        <Switch
          label={`${name} on`}
          hideLabel
          checked={plugin.enabled}
          disabled={plugin.blocked !== null}
          onChange={(on) => void store.setEnabled(plugin.id, on)}
        />
      </Row>
      <details className="plugin-more" open={open} onToggle={(e) => setOpen((e.target as HTMLDetailsElement).open)}>
        <summary>
          <ChevronRight size={14} className="chevron" /> Permissions and data
        </summary>
        {open && <PermissionsAndData plugin={plugin} />}
      </details>
    </div>
  );
}

export function PluginsPage() {
  const plugins = usePlugins((s) => s.plugins);
  const error = usePlugins((s) => s.error);
  const preview = usePlugins((s) => s.preview);
  const pending = usePlugins((s) => s.pendingUpdates);
  const developerMode = usePlugins((s) => s.developerMode);
  const widgets = useBoard((s) => s.widgets);
  const [checking, setChecking] = useState(false);
  const store = pluginStore.getState();

  const added = (plugins ?? []).filter((p) => p.source.kind !== "bundled");
  const builtin = (plugins ?? []).filter((p) => p.source.kind === "bundled");
  const widgetCount = (id: string) => (widgets ?? []).filter((w) => w.kind === "plugin" && w.pluginId === id).length;

  return (
    <Page title="Plugins" desc="Extra widgets, and the built-in ones you can turn off.">
      {error !== null && preview === null && <Note tone="error">{error}</Note>}
      {pending.length > 0 && (
        <Group title="Waiting for you" desc="These updates ask for more than the version you have.">
          {pending.map((u) => (
            <Row key={u.id} title={`${(plugins ?? []).find((p) => p.id === u.id)?.manifest.name ?? u.id} ${u.version}`}>
              <button type="button" className="chip primary" onClick={() => store.showUpdate(u)}>
                Review update
              </button>
            </Row>
          ))}
        </Group>
      )}
      <Group title="Added by you" aside={<a href="#marketplace">Browse the marketplace</a>}>
        {plugins !== null && added.length === 0 && (
          <Row title="No plugins yet" desc="Plugins add new widgets: weather, quotes and more." />
        )}
        {added.map((p) => (
          <PluginRow key={p.id} plugin={p} widgets={widgetCount(p.id)} />
        ))}
      </Group>
      <Group title="Built-in" desc="Turn off what you don't use: its widgets and pill go quiet.">
        {builtin.map((p) => (
          <ToggleRow
            key={p.id}
            title={p.manifest.name}
            desc={p.manifest.description}
            checked={p.enabled}
            onChange={(on) => void store.setEnabled(p.id, on)}
          />
        ))}
      </Group>
      <Group title="Updates">
        <Row title="Plugin updates" desc="Installed automatically. Updates that ask for more wait for you here.">
          <button
            type="button"
            className="chip"
            disabled={checking}
            onClick={() => {
              setChecking(true);
              void store.checkUpdates().finally(() => setChecking(false));
            }}
          >
            {checking ? "Checking…" : "Check now"}
          </button>
        </Row>
      </Group>
      <Group title="Developer">
        <ToggleRow
          title="Developer mode"
          desc="Load unpacked plugins from a folder while you build them."
          checked={developerMode}
          onChange={(on) => void store.setDeveloperMode(on)}
        />
        {developerMode && (
          <Row title="Load an unpacked plugin" desc="A folder with a manifest.json.">
            <button type="button" className="chip" onClick={() => void store.pickFolder()}>
              <FolderOpen size={14} /> Choose folder…
            </button>
          </Row>
        )}
      </Group>
    </Page>
  );
}
