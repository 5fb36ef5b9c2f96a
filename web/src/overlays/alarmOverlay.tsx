// Entry of the alarm overlay page (alarm-overlay.html). The platform module comes first.
import "../platform";
import "../theme/styles.css";
import "./alarmOverlay.css";
import { mountPage } from "../kit";
import { AlarmOverlayPage } from "./AlarmOverlayPage";

mountPage(<AlarmOverlayPage />);
