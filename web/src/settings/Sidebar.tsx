// The settings sidebar: the brand line, the sections and one entry per
// plug-in with settings; the Updates entry carries a dot while an update waits.
import {
  Bot,
  CheckSquare,
  Info,
  LayoutGrid,
  Music2,
  Package,
  Palette,
  Puzzle,
  Settings2,
  Store,
  Timer,
  type LucideIcon,
} from "lucide-react";
import { usePlugins } from "../plugins";
import { updatePending, useUpdates } from "../stores";
import type { Route } from "./routes";
import { hasSettings } from "./pluginSettings";

interface Entry {
  href: string;
  label: string;
  Icon: LucideIcon;
  active: boolean;
  dot?: boolean;
}

function NavLink({ href, label, Icon, active, dot }: Entry) {
  return (
    <a className={active ? "nav-link active" : "nav-link"} href={href} aria-current={active ? "page" : undefined}>
      <Icon size={16} strokeWidth={1.8} aria-hidden />
      <span className="nav-label">{label}</span>
      {dot && <span className="nav-dot" title="An update is ready" aria-label="An update is ready" />}
    </a>
  );
}

function NavGroup({ title, entries }: { title?: string; entries: Entry[] }) {
  return (
    <div className="nav-group">
      {title && <div className="nav-group-title">{title}</div>}
      {entries.map((e) => (
        <NavLink key={e.href} {...e} />
      ))}
    </div>
  );
}

export function Sidebar({ route }: { route: Route }) {
  const plugins = usePlugins((s) => s.plugins);
  const status = useUpdates((s) => s.status);
  const at = (page: Route["page"], arg: string | null = null) =>
    route.page === page && (arg === null || route.arg === arg);

  const withSettings = (plugins ?? []).filter(hasSettings);
  return (
    <nav className="sidebar" aria-label="Settings">
      <div className="brand">
        <span className="brand-pill" aria-hidden>
          <i />
          <i />
        </span>
        <span>Tobri Galdrum</span>
      </div>
      <NavGroup
        entries={[
          { href: "#general", label: "General", Icon: Settings2, active: at("general") },
          { href: "#appearance", label: "Appearance", Icon: Palette, active: at("appearance") },
          { href: "#agents", label: "AI agents", Icon: Bot, active: at("agents") },
        ]}
      />
      <NavGroup
        title="Widgets"
        entries={[
          { href: "#widgets", label: "Your widgets", Icon: LayoutGrid, active: at("widgets") },
          { href: "#tasks", label: "Tasks", Icon: CheckSquare, active: at("tasks") },
          { href: "#timer", label: "Focus timer", Icon: Timer, active: at("timer") },
          { href: "#media", label: "Media", Icon: Music2, active: at("media") },
        ]}
      />
      <NavGroup
        title="Plugins"
        entries={[
          { href: "#plugins", label: "Installed", Icon: Package, active: at("plugins") },
          { href: "#marketplace", label: "Marketplace", Icon: Store, active: at("marketplace") },
          ...withSettings.map((p) => ({
            href: `#plugin/${p.id}`,
            label: p.manifest.name,
            Icon: Puzzle,
            active: at("plugin", p.id),
          })),
        ]}
      />
      <div className="nav-bottom">
        <NavLink href="#about" label="About" Icon={Info} active={at("about")} dot={updatePending(status)} />
      </div>
    </nav>
  );
}
