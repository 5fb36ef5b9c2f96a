// Entry of the settings page (settings.html). The platform module comes first.
import "../platform";
import "../theme/styles.css";
import "./settings.css";
import { onCloseRequested } from "../platform";
import { settingsApi, shellApi } from "../ipc";
import { appearanceStore, boardStore, dayStore, panelDraftStore, startSyncListener, timerStore, updateStore } from "../stores";
import { pluginStore } from "../plugins";
import { popupStore } from "../panel";
import { StopBag, startStep } from "../shared/stopBag";
import { mountPage } from "../kit";
import { SettingsPage } from "./SettingsPage";

/** Saves the pending pill and panel drafts at once; a failure does not stop what follows. */
async function saveDrafts(): Promise<void> {
  await Promise.all([appearanceStore.getState().flush(), panelDraftStore.getState().flush()]).catch(() => undefined);
}

async function start(bag: StopBag): Promise<void> {
  window.addEventListener("pagehide", () => bag.stopAll(), { once: true });
  await Promise.all([
    startStep(bag, "board", () => boardStore.getState().load()),
    startStep(bag, "timer settings", () => timerStore.getState().loadSettings()),
    startStep(bag, "day start", () => dayStore.getState().reloadStartHour()),
    startStep(bag, "popups", () => popupStore.getState().loadPrefs()),
  ]);
  await startStep(bag, "plugins init", () => pluginStore.getState().init());
  await startStep(bag, "appearance init", () => appearanceStore.getState().init());
  await startStep(bag, "updates init", () => updateStore.getState().init());
  await startStep(bag, "sync", startSyncListener);
  await startStep(bag, "navigate listener", () =>
    settingsApi.onNavigate((route) => {
      if (typeof route === "string") window.location.hash = route;
    }),
  );
  // The app waits for the save before it ends.
  await startStep(bag, "quit listener", () =>
    shellApi.onQuitRequested(() => void saveDrafts().finally(() => shellApi.quitSaved().catch(() => {}))),
  );
  await startStep(bag, "close listener", () => onCloseRequested(saveDrafts));
}

mountPage(<SettingsPage />);
void start(new StopBag());
