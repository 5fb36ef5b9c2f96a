// Entry of the pinned widget page (pin.html). The platform module comes first:
// it restores the fragment to the widget id before the page reads it.
import "../../platform";
import "../../theme/styles.css";
import "../../theme/grip.css";
import "./pin.css";
import { mountPage } from "../../kit";
import { installKindHooks } from "../registry";
import { PinPage, pinnedWidgetId } from "./PinPage";
import { startPinPage } from "./start";

installKindHooks();
const id = pinnedWidgetId();
mountPage(<PinPage id={id} />);
void startPinPage(id);
