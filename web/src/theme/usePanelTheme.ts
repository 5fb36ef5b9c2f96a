// usePanelTheme: keeps the document root themed by the panel style in use (the
// unsaved edit while the user edits it, else the saved style).
import { useEffect } from "react";
import { usePanelStyleInUse } from "../stores/appearance";
import { applyPanelTheme } from "./variables";

export function usePanelTheme(): void {
  const style = usePanelStyleInUse();
  useEffect(() => {
    if (style) applyPanelTheme(document.documentElement, style);
  }, [style]);
}
