// What the install sheet shows for an install preview: one form for plug-ins
// from a folder, from the marketplace and for updates that ask for more.
import type { InstallPreview } from "../plugins";
import type { InstalledPlugin, PluginManifest } from "../shared/types/plugins";
import { ASKS_FIRST, justification, manifestBudget, permissionText } from "./permissionTexts";

export interface SheetPermission {
  permission: string;
  text: string;
  asksFirst: boolean;
  isNew: boolean;
  domains: string | null;
  budget: string | null;
  justification: string | null;
}

export interface SheetService {
  /** "Uses <provider>", or the service id when its provider is not installed. */
  provider: string;
  installed: boolean;
  scopes: string;
}

export interface SheetModel {
  kind: InstallPreview["kind"];
  action: "Install" | "Update";
  name: string;
  version: string;
  publisher: string | null;
  verified: boolean;
  description: string | null;
  permissions: SheetPermission[];
  services: SheetService[];
  offers: string[];
  footer: string;
}

type Provides = Record<string, { scopes?: Record<string, { text?: string; sensitive?: boolean }> }>;

function record(value: unknown): Record<string, unknown> {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

/** The services a plug-in uses, built-in ones left out. */
export function sheetServices(uses: unknown, installed: readonly InstalledPlugin[]): SheetService[] {
  const out: SheetService[] = [];
  for (const [serviceId, scopesValue] of Object.entries(record(uses))) {
    if (serviceId.startsWith("galdrum.tobri.")) continue;
    const slash = serviceId.indexOf("/");
    const providerId = slash >= 0 ? serviceId.slice(0, slash) : serviceId;
    const key = slash >= 0 ? serviceId.slice(slash + 1) : "";
    const provider = installed.find((p) => p.id === providerId);
    const provides = record(provider?.manifest.provides) as Provides;
    const service = provides[key] ?? provides[key.split("@")[0]];
    const scopes = Array.isArray(scopesValue) ? scopesValue.map(String) : [];
    let sensitive = false;
    const texts = scopes.map((scope) => {
      const found = service?.scopes?.[scope];
      if (found?.sensitive) sensitive = true;
      return found?.text || scope;
    });
    out.push({
      provider: provider ? provider.manifest.name : serviceId,
      installed: provider !== undefined,
      scopes: texts.join(" · ") + (sensitive ? " (asks first)" : ""),
    });
  }
  return out;
}

function permissionsOf(
  list: readonly string[],
  domains: readonly string[],
  manifest: Record<string, unknown> | undefined,
  budget: string | null,
  before: ReadonlySet<string> | null,
): SheetPermission[] {
  return list.map((permission) => ({
    permission,
    text: permissionText(permission),
    asksFirst: ASKS_FIRST.has(permission),
    isNew: before !== null && !before.has(permission),
    domains: permission === "network" ? (domains.length ? domains.join(", ") : null) : null,
    budget: permission === "background" ? budget : null,
    justification: justification(manifest, permission),
  }));
}

const REVIEWED = "Reviewed by Tobri Galdrum. It runs in a sandbox and can only do what's listed here.";

export function sheetModel(preview: InstallPreview, installed: readonly InstalledPlugin[]): SheetModel {
  if (preview.kind === "folder") {
    const m: PluginManifest = preview.folder.manifest;
    const offers = Object.keys(record(m.provides));
    return {
      kind: "folder",
      action: preview.folder.installed ? "Update" : "Install",
      name: m.name,
      version: m.version,
      publisher: typeof m.publisher === "string" ? m.publisher : null,
      verified: false,
      description: m.description ?? null,
      permissions: permissionsOf(m.permissions ?? [], m.network?.domains ?? [], m, manifestBudget(m), null),
      services: sheetServices(m.uses, installed),
      offers,
      footer: `From ${preview.folder.path}. Unpacked plugins aren't reviewed: install only code you trust.`,
    };
  }
  if (preview.kind === "market") {
    const e = preview.entry;
    const publisher = record(e.publisher);
    return {
      kind: "market",
      action: preview.installed ? "Update" : "Install",
      name: typeof e.name === "string" ? e.name : e.id,
      version: typeof e.version === "string" ? e.version : "",
      publisher: typeof publisher.name === "string" ? publisher.name : null,
      verified: publisher.verified === true,
      description: typeof e.description === "string" ? e.description : null,
      permissions: permissionsOf(e.permissions ?? [], e.domains ?? [], e as Record<string, unknown>, null, null),
      services: sheetServices(e.uses, installed),
      offers: Object.keys(record(e.provides)),
      footer: REVIEWED,
    };
  }
  const current = installed.find((p) => p.id === preview.update.id);
  const m = current?.manifest;
  return {
    kind: "update",
    action: "Update",
    name: preview.name,
    version: preview.update.version,
    publisher: typeof m?.publisher === "string" ? m.publisher : null,
    verified: false,
    description: null,
    permissions: permissionsOf(
      preview.update.permissions,
      preview.update.domains,
      m,
      null,
      new Set(m?.permissions ?? []),
    ),
    services: [],
    offers: [],
    footer: REVIEWED,
  };
}
