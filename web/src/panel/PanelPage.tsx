// The panel page of window `main`: the stage that is, by turns, the pill, a
// popup, the slim line or the open panel.
import { usePanelTheme } from "../theme";

export function PanelPage() {
  usePanelTheme();
  return <div className="stage" />;
}
