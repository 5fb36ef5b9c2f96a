// Entry of the alarm overlay page (alarm-overlay.html). The platform module comes first.
import "../platform";
import "../theme/styles.css";
import "./alarmOverlay.css";
import { mountPage } from "../kit";
import { StopBag, startStep } from "../shared/stopBag";
import { AlarmOverlayPage, startAlarmOverlay } from "./AlarmOverlayPage";

const bag = new StopBag();
window.addEventListener("pagehide", () => bag.stopAll(), { once: true });
mountPage(<AlarmOverlayPage />);
void startStep(bag, "alarms", startAlarmOverlay);
