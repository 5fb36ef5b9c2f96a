// Entry of the panel page (index.html). The platform module comes first: it
// takes the window identity out of the URL fragment before anything else runs.
import "../platform";
import "../theme/styles.css";
import { startBoardPage } from "../stores";
import { pluginStore } from "../plugins";
import { StopBag, startStep } from "../shared/stopBag";
import { mountPage } from "../kit";
import { PanelPage } from "./PanelPage";

mountPage(<PanelPage />);
const bag = new StopBag();
void startStep(bag, "plugins init", () => pluginStore.getState().init()).then(() => startBoardPage(bag));
