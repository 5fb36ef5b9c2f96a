// The pinned widget page: one built-in widget's tile in a window of its own.
// The widget id is the page's fragment, percent-decoded.
import { usePanelTheme } from "../../theme";

export function pinnedWidgetId(): string {
  const raw = location.hash.replace(/^#/, "");
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}

export function PinPage() {
  usePanelTheme();
  // Nothing shows until the widget is on the board and has a definition.
  return null;
}
