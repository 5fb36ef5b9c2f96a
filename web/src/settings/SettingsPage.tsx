// The settings window: a sidebar of sections and the content area that shows
// one settings page at a time, chosen by the URL fragment. The install dialog
// is always there and opens while an install preview exists.
import { useEffect, useState, type ReactNode } from "react";
import { ErrorBoundary } from "../kit";
import { AgentsPage } from "./AgentsPage";
import { AppearancePage } from "./AppearancePage";
import { GeneralPage } from "./GeneralPage";
import { InstallSheet } from "./InstallSheet";
import { KindPage } from "./KindPage";
import { MarketplacePage } from "./MarketplacePage";
import { PluginSettingsPage } from "./PluginSettingsPage";
import { PluginsPage } from "./PluginsPage";
import { currentRoute, routeKey, type Route } from "./routes";
import { Sidebar } from "./Sidebar";
import { UpdatesPage } from "./UpdatesPage";
import { WidgetsPage } from "./WidgetsPage";

const LABELS: Record<Route["page"], string> = {
  general: "General",
  appearance: "Appearance",
  agents: "AI agents",
  widgets: "Your widgets",
  tasks: "Tasks",
  timer: "Focus timer",
  media: "Media",
  plugins: "Plugins",
  plugin: "Plugin",
  marketplace: "Marketplace",
  about: "About",
};

function pageFor(route: Route): ReactNode {
  switch (route.page) {
    case "general":
      return <GeneralPage />;
    case "appearance":
      return <AppearancePage />;
    case "agents":
      return <AgentsPage />;
    case "widgets":
      return <WidgetsPage route={route} />;
    case "tasks":
    case "timer":
    case "media":
      return <KindPage kind={route.page} />;
    case "plugins":
      return <PluginsPage />;
    case "plugin":
      return <PluginSettingsPage pluginId={route.arg ?? ""} />;
    case "marketplace":
      return <MarketplacePage route={route} />;
    case "about":
      return <UpdatesPage />;
  }
}

/** The route of the fragment, followed on every change. */
function useRoute(): Route {
  const [route, setRoute] = useState(currentRoute);
  useEffect(() => {
    const follow = () => setRoute(currentRoute());
    window.addEventListener("hashchange", follow);
    return () => window.removeEventListener("hashchange", follow);
  }, []);
  return route;
}

/** The page's own context menu stays off, except over what the user types in. */
function useNoContextMenu(): void {
  useEffect(() => {
    const onMenu = (e: MouseEvent) => {
      const target = e.target as HTMLElement | null;
      if (target?.closest("input, textarea, [contenteditable=''], [contenteditable='true']")) return;
      e.preventDefault();
    };
    window.addEventListener("contextmenu", onMenu);
    return () => window.removeEventListener("contextmenu", onMenu);
  }, []);
}

export function SettingsPage() {
  const route = useRoute();
  useNoContextMenu();
  const key = routeKey(route);
  return (
    <div className="settings">
      <Sidebar route={route} />
      <main className="content scroll" key={key}>
        <ErrorBoundary label={LABELS[route.page]}>{pageFor(route)}</ErrorBoundary>
      </main>
      <InstallSheet />
    </div>
  );
}
