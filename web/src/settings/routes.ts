// The settings window's routes: the fragment without "#", split at "/" into a
// page and an optional argument. Anything unknown shows General.

export type SettingsPageName =
  | "general"
  | "appearance"
  | "agents"
  | "widgets"
  | "tasks"
  | "timer"
  | "media"
  | "plugins"
  | "plugin"
  | "marketplace"
  | "about";

export interface Route {
  page: SettingsPageName;
  /** The argument after "/", when the page takes one. */
  arg: string | null;
}

const PLAIN = new Set<string>(["general", "appearance", "agents", "tasks", "timer", "media", "plugins", "about"]);

export function parseRoute(fragment: string): Route {
  const text = fragment.startsWith("#") ? fragment.slice(1) : fragment;
  const [page = "", arg = ""] = text.split("/");
  if (PLAIN.has(page)) return { page: page as SettingsPageName, arg: null };
  if (page === "widgets") return { page, arg: /^\d+$/.test(arg) ? arg : null };
  if (page === "plugin") return arg ? { page, arg } : { page: "general", arg: null };
  if (page === "marketplace") return { page, arg: arg || null };
  return { page: "general", arg: null };
}

/** The board page chosen in a widgets route, or null. */
export function chosenBoardPage(route: Route): number | null {
  return route.page === "widgets" && route.arg !== null ? Number(route.arg) : null;
}

/** Two routes show the same page (the content area is drawn afresh otherwise). */
export function routeKey(route: Route): string {
  return route.page === "plugin" ? `plugin/${route.arg}` : route.page;
}

export function currentRoute(): Route {
  return parseRoute(window.location.hash);
}
