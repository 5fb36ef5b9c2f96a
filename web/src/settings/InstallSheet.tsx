// The install sheet: a modal dialog that shows what a plug-in will be able to
// do before it is installed, updated or loaded from a folder.
import { BadgeCheck } from "lucide-react";
import { useEffect, useRef } from "react";
import { pluginStore, usePlugins } from "../plugins";
import { sheetModel } from "./installSheet";

export function InstallSheet() {
  const preview = usePlugins((s) => s.preview);
  const plugins = usePlugins((s) => s.plugins);
  const installing = usePlugins((s) => s.installing);
  const error = usePlugins((s) => s.error);
  const dialog = useRef<HTMLDialogElement>(null);
  const action = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    const d = dialog.current;
    if (!d) return;
    if (preview && !d.open) {
      d.showModal();
      action.current?.focus();
    } else if (!preview && d.open) d.close();
  }, [preview]);

  const model = preview ? sheetModel(preview, plugins ?? []) : null;
  const store = pluginStore.getState();
  return (
    <dialog
      ref={dialog}
      className="sheet-dialog"
      aria-label={model ? `${model.action} ${model.name}` : undefined}
      onCancel={(e) => {
        e.preventDefault();
        if (!store.installing) store.cancelInstall();
      }}
    >
      {model && (
        <div className="install-sheet">
          <header className="sheet-head">
            <div className="sheet-title">
              <h2>{model.name}</h2>
              <span className="muted">v{model.version}</span>
              {model.kind === "folder" && <span className="badge accent">DEV</span>}
              {model.verified && (
                <span className="badge verified" title="Made by Tobri Galdrum">
                  <BadgeCheck size={12} /> Verified
                </span>
              )}
            </div>
            {model.publisher && <div className="muted">{model.publisher}</div>}
            {model.description && <p>{model.description}</p>}
            {model.kind === "update" && <p className="muted">This update asks for more than the version you have.</p>}
          </header>
          <h3>What it can do</h3>
          {model.permissions.length === 0 ? (
            <p className="muted">Needs no permissions.</p>
          ) : (
            <ul className="sheet-permissions">
              {model.permissions.map((p) => (
                <li key={p.permission}>
                  <div className="perm-line">
                    <span>{p.text}</span>
                    {p.asksFirst && <span className="badge accent">asks first</span>}
                    {p.isNew && <span className="badge new">new</span>}
                  </div>
                  {p.domains && <div className="muted small">{p.domains}</div>}
                  {p.budget && <div className="muted small">{p.budget}</div>}
                  {p.justification && <div className="muted small quote">{p.justification}</div>}
                </li>
              ))}
            </ul>
          )}
          {model.services.length > 0 && (
            <ul className="sheet-services">
              {model.services.map((s, i) => (
                <li key={i}>
                  Uses {s.provider}
                  {!s.installed && <span className="badge">not installed</span>}
                  {s.scopes && <div className="muted small">{s.scopes}</div>}
                </li>
              ))}
            </ul>
          )}
          {model.offers.length > 0 && (
            <p className="sheet-offers">
              Offers services other plugins can use: <span className="muted">{model.offers.join(", ")}</span>
            </p>
          )}
          <p className="sheet-footer muted small">{model.footer}</p>
          {error !== null && (
            <p className="note error" role="alert">
              {error}
            </p>
          )}
          <div className="sheet-buttons">
            <button type="button" className="chip" disabled={installing} onClick={() => store.cancelInstall()}>
              Cancel
            </button>
            <button
              ref={action}
              type="button"
              className="chip primary"
              disabled={installing}
              onClick={() => void store.confirmInstall()}
            >
              {installing ? "Installing…" : model.action}
            </button>
          </div>
        </div>
      )}
    </dialog>
  );
}
