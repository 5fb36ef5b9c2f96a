// The window identity of this page, taken from the URL fragment the moment this
// module is evaluated. The secret stays in this module's memory only: the
// fragment is put back to the page's own part before any other code can read
// location.hash, which is why the platform module is the first import of every
// entry.
import { labelFromPage, splitWindowFragment, type WindowIdentity } from "./fragment";

function readIdentity(): { identity: WindowIdentity | null; label: string } {
  if (typeof location === "undefined") return { identity: null, label: "main" };
  const split = splitWindowFragment(location.hash);
  if (split.carriedWindowField && typeof history !== "undefined") {
    const rest = split.fragment === "" ? "" : "#" + split.fragment;
    history.replaceState(history.state, "", location.pathname + location.search + rest);
  }
  const label = split.identity?.label ?? labelFromPage(location.pathname, split.fragment);
  return { identity: split.identity, label };
}

const read = readIdentity();

/** The secret that authenticates this window's IPC calls, or null. */
export const windowSecret: string | null = read.identity?.secret ?? null;

/** The label of the window that shows this page. */
export const windowLabel: string = read.label;
