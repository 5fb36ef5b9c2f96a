// Entry of the break overlay page (break-overlay.html). The platform module comes first.
import "../platform";
import "../theme/styles.css";
import "./breakOverlay.css";
import { mountPage } from "../kit";
import { BreakOverlayPage } from "./BreakOverlayPage";

mountPage(<BreakOverlayPage />);
