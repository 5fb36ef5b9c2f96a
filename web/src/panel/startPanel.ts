// The panel page's start-up steps. Each starts in this order and none waits
// for the one before it to finish; a step that fails is written to the
// console under its name and the page goes on.
import { shellApi } from "../ipc";
import { appearanceStore, startBoardPage } from "../stores";
import { pluginStore, startServiceHost } from "../plugins";
import { StopBag, startStep } from "../shared/stopBag";
import { widgetRegistry } from "../widgets";
import { cueReaction, startCueWatchers, startPresence } from "../face";
import { startAlarmWatcher } from "./alarmPrompts";
import { startPopupDriver } from "./popupDriver";
import { handleQuitRequest } from "./quit";
import { startShellState } from "./shellState";
import { startUpdates } from "./updates";
import { viewStore } from "./viewStore";

/** The face's goodbye cue. */
function sayGoodbye(): void {
  cueReaction("goodbye");
}

export async function startPanel(bag: StopBag): Promise<void> {
  const started = [
    startStep(bag, "shell state", startShellState),
    startBoardPage(bag),
    startStep(bag, "plugins init", () => pluginStore.getState().init()),
    startStep(bag, "service host", () => startServiceHost()),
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
    startStep(bag, "presence", startPresence),
    startStep(bag, "face cues", () => startCueWatchers()),
    startStep(bag, "popup driver", startPopupDriver),
    startStep(bag, "alarm watcher", () => startAlarmWatcher()),
  ];
  for (const definition of widgetRegistry) {
    if (definition.init) started.push(startStep(bag, `[${definition.kind}] init`, definition.init));
  }
  await Promise.all(started);
}
