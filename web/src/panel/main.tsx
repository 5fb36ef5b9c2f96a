// Entry of the panel page (index.html). The platform module comes first: it
// takes the window identity out of the URL fragment before anything else runs.
import "../platform";
import "../theme/styles.css";
import { linkPanel } from "../plugins";
import { StopBag } from "../shared/stopBag";
import { mountPage } from "../kit";
import { installKindHooks, saveOnLeave, widgetRegistry } from "../widgets";
import { PanelPage } from "./PanelPage";
import { startPanel } from "./startPanel";
import { viewStore } from "./viewStore";
import { pluginPeekPopup, popupStore } from "./popups";

installKindHooks();
saveOnLeave(window, widgetRegistry);
const bag = new StopBag();
linkPanel({
  showPeek: (plugin, peek) => popupStore.getState().show(pluginPeekPopup(plugin, peek)),
  openWidget: (widgetId) => viewStore.getState().show({ name: "widget", widgetId }),
  back: () => viewStore.getState().back(),
});
mountPage(<PanelPage />);

void startPanel(bag);
