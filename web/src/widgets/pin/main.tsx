// Entry of the pinned widget page (pin.html). The platform module comes first:
// it restores the fragment to the widget id before the page reads it.
import "../../platform";
import "../../theme/styles.css";
import "../../kit/grip.css";
import "./pin.css";
import { startBoardPage } from "../../stores";
import { mountPage } from "../../kit";
import { PinPage } from "./PinPage";

mountPage(<PinPage />);
void startBoardPage();
