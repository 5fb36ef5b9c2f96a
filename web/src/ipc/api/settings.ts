// Opening the settings window, and its navigation event.
import { callCommand, onEvent } from "../command";
import { shellApi } from "./shell";

export const settingsApi = {
  open: (page?: string | null) => callCommand<null>("settings_open", { page: page ?? null }),
  onNavigate: (callback: (route: string) => void) => onEvent("settings://navigate", callback),
};

/** Opens the settings window (at a page when given) and collapses the panel. */
export async function openSettings(page?: string | null): Promise<void> {
  try {
    await settingsApi.open(page);
    await shellApi.collapse();
  } catch (err) {
    console.error("open settings failed", err);
  }
}
