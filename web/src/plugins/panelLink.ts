// What the plug-in frames need of the panel page that owns them: showing a
// peek, opening a widget's expanded view and going back to the board. The
// panel page links itself at start; until then these do nothing.
export interface PeekShown {
  title: string;
  detail: string | null;
  icon: string | null;
}

export interface PanelLink {
  showPeek(plugin: { id: string; name: string }, peek: PeekShown): void;
  openWidget(widgetId: string): void;
  back(): void;
}

const idle: PanelLink = { showPeek() {}, openWidget() {}, back() {} };
let link: PanelLink = idle;

/** Links the panel page; gives the function that unlinks it. */
export function linkPanel(panel: PanelLink): () => void {
  link = panel;
  return () => {
    if (link === panel) link = idle;
  };
}

export function panelLink(): PanelLink {
  return link;
}
