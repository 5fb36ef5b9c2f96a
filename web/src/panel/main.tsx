// Entry of the panel page (index.html). The platform module comes first: it
// takes the window identity out of the URL fragment before anything else runs.
import "../platform";
import "../theme/styles.css";
import { startBoardPage } from "../stores";
import { mountPage } from "../kit";
import { PanelPage } from "./PanelPage";

mountPage(<PanelPage />);
void startBoardPage();
