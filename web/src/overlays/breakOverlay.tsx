// Entry of the break overlay page (break-overlay.html). The platform module comes first.
import "../platform";
import "../theme/styles.css";
import "./breakOverlay.css";
import { mountPage } from "../kit";
import { StopBag, startStep } from "../shared/stopBag";
import { BreakOverlayPage, startBreakOverlay } from "./BreakOverlayPage";

const bag = new StopBag();
window.addEventListener("pagehide", () => bag.stopAll(), { once: true });
mountPage(<BreakOverlayPage />);
void startStep(bag, "timer", startBreakOverlay);
