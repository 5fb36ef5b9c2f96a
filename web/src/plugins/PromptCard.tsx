// The permission prompt: a card over the panel that asks the user whether a
// plug-in may do what its call needs, for the first prompt in the queue. The
// component lives as long as the page; when it goes, every waiting call gets
// "dismiss".
import { useEffect, useId, useRef } from "react";
import { Puzzle } from "lucide-react";
import { shellApi } from "../ipc";
import type { InstalledPlugin } from "../shared/types/plugins";
import { justification, parseScopePermission, permissionText } from "./permissions";
import { pluginStore, usePlugins } from "./store";

/** The prompt card's lines for one prompt. */
export function promptLines(plugins: readonly InstalledPlugin[] | null, pluginId: string, permission: string) {
  const plugin = plugins?.find((p) => p.id === pluginId);
  const name = plugin?.manifest.name ?? "A plugin";
  const scope = parseScopePermission(permission);
  let what: string;
  let from: string | null = null;
  let domains: string | null = null;
  let why: string | null = null;
  if (scope) {
    const grant = plugin?.scopeGrants.find((g) => g.service === scope.service && g.scope === scope.scope);
    what = grant?.text ?? `Use “${scope.scope}” of ${scope.service}`;
    const providerId = scope.service.split("/")[0]!;
    const provider = plugins?.find((p) => p.id === providerId);
    from = provider ? `Through ${provider.manifest.name}` : scope.service;
  } else {
    what = permissionText(permission) ?? permission;
    if (permission === "network") domains = (plugin?.manifest.network?.domains ?? []).join(", ");
    const text = justification(plugin, permission);
    if (text) why = `“${text}”`;
  }
  return { name, what, from, domains, why };
}

export function PromptCard({ shown }: { shown: boolean }) {
  const prompt = usePlugins((s) => s.prompts[0]);
  const plugins = usePlugins((s) => s.plugins);
  const titleId = useId();
  const lastKey = useRef<string | null>(null);

  // A new prompt at the head of the queue keeps the panel open.
  useEffect(() => {
    const key = prompt?.key ?? null;
    if (key !== null && key !== lastKey.current) shellApi.pin().catch((err) => console.error("pin failed", err));
    lastKey.current = key;
  }, [prompt?.key]);

  useEffect(() => () => pluginStore.getState().dismissPrompts(), []);

  if (!prompt || !shown) return null;
  const { name, what, from, domains, why } = promptLines(plugins, prompt.pluginId, prompt.permission);
  const answer = (a: "allow" | "deny") => void pluginStore.getState().answer(prompt.key, a);
  return (
    <div className="plugin-prompt-veil">
      <div className="plugin-prompt" role="alertdialog" aria-labelledby={titleId}>
        <div className="plugin-prompt-icon" aria-hidden="true">
          <Puzzle size={18} />
        </div>
        <p className="plugin-prompt-head" id={titleId}>
          <strong>{name}</strong> wants to
        </p>
        <p className="plugin-prompt-what">{what}</p>
        {from && <p className="plugin-prompt-from">{from}</p>}
        {domains && <p className="plugin-prompt-domains">{domains}</p>}
        {why && <p className="plugin-prompt-why">{why}</p>}
        <div className="plugin-prompt-actions">
          <button type="button" className="chip" onClick={() => answer("deny")}>
            Don't allow
          </button>
          <button type="button" className="chip primary" onClick={() => answer("allow")} autoFocus>
            Allow
          </button>
        </div>
        <p className="plugin-prompt-foot">You can change this in Settings → Plugins.</p>
      </div>
    </div>
  );
}
