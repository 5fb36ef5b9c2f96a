// Commands and the event of ringing plug-in alarms.
import type { RingingAlarm } from "../../shared/types/alarms";
import { callCommand } from "../command";

/** Sent whenever the set of ringing alarms may have changed; no payload. */
export const ALARMS_CHANGED_EVENT = "alarms://changed";

export const alarmsApi = {
  ringing: () => callCommand<RingingAlarm[]>("alarms_ringing"),
  dismiss: (pluginId: string, key: string) => callCommand<null>("alarms_dismiss", { pluginId, key }),
  complete: (pluginId: string, key: string) => callCommand<null>("alarms_complete", { pluginId, key }),
  snooze: (pluginId: string, key: string, minutes: number) =>
    callCommand<null>("alarms_snooze", { pluginId, key, minutes }),
};
