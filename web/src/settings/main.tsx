// Entry of the settings page (settings.html). The platform module comes first.
import "../platform";
import "../theme/styles.css";
import "./settings.css";
import { startBoardPage } from "../stores";
import { mountPage } from "../kit";
import { SettingsPage } from "./SettingsPage";

mountPage(<SettingsPage />);
void startBoardPage();
