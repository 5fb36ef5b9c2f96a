// Commands of the system media session.
import type { MediaAction, MediaSnapshot } from "../../shared/types/media";
import { callCommand } from "../command";

export const mediaApi = {
  get: () => callCommand<MediaSnapshot>("media_get"),
  setActive: (active: boolean) => callCommand<null>("media_set_active", { active }),
  control: (action: MediaAction) => callCommand<unknown>("media_control", { action }),
  art: (key: string) => callCommand<string | null>("media_get_art", { key }),
  appIcon: (appId: string) => callCommand<string | null>("media_get_app_icon", { appId }),
};
