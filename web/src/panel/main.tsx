// Entry of the panel page (index.html). The platform module comes first: it
// takes the window identity out of the URL fragment before anything else runs.
import "../platform";
import "../theme/styles.css";
import { shellApi } from "../ipc";
import { appearanceStore, startBoardPage } from "../stores";
import { linkPanel, pluginStore, startServiceHost } from "../plugins";
import { StopBag, startStep } from "../shared/stopBag";
import { mountPage } from "../kit";
import { installKindHooks, saveOnLeave, widgetRegistry } from "../widgets";
import { cueReaction, startCueWatchers, startPresence } from "../face";
import { startAlarmWatcher } from "./alarmPrompts";
import { PanelPage } from "./PanelPage";
import { startPopupDriver } from "./popupDriver";
import { handleQuitRequest } from "./quit";
import { startShellState } from "./shellState";
import { startUpdates } from "./updates";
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

/** The face's goodbye cue. */
function sayGoodbye(): void {
  cueReaction("goodbye");
}

async function start(): Promise<void> {
  // Each step starts in this order; none waits for the one before it to finish.
  const started = [
    startStep(bag, "shell state", startShellState),
    startBoardPage(bag),
    startStep(bag, "plugins init", () => pluginStore.getState().init()),
    startStep(bag, "appearance init", () => appearanceStore.getState().init()),
    startStep(bag, "quit listener", () =>
      shellApi.onQuitRequested(({ goodbye }) => {
        void handleQuitRequest(goodbye === true, {
          kinds: widgetRegistry,
          collapse: () => shellApi.collapse(),
          goodbye: sayGoodbye,
          quit: () => shellApi.quit(),
        }).catch((err) => console.error("quit failed", err));
      }),
    ),
    startStep(bag, "peek listener", () => shellApi.onPeek(() => viewStore.getState().show({ name: "grid" }))),
    startStep(bag, "updates init", startUpdates),
    startStep(bag, "plugin service host", () => startServiceHost()),
  ];
  started.push(
    startStep(bag, "presence", startPresence),
    startStep(bag, "face cues", () => startCueWatchers()),
    startStep(bag, "popup driver", startPopupDriver),
    startStep(bag, "alarm watcher", () => startAlarmWatcher()),
  );
  for (const definition of widgetRegistry) {
    if (definition.init) started.push(startStep(bag, `[${definition.kind}] init`, definition.init));
  }
  await Promise.all(started);
}

void start();
