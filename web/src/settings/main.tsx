// Entry of the settings page (settings.html). The platform module comes first.
import "../platform";
import "../theme/styles.css";
import "./settings.css";
import { startBoardPage } from "../stores";
import { pluginStore } from "../plugins";
import { StopBag, startStep } from "../shared/stopBag";
import { mountPage } from "../kit";
import { SettingsPage } from "./SettingsPage";

mountPage(<SettingsPage />);
const bag = new StopBag();
void startStep(bag, "plugins init", () => pluginStore.getState().init()).then(() => startBoardPage(bag));
