// The stats summary command.
import type { StatSeries } from "../../shared/types/stats";
import { callCommand } from "../command";

export const statsApi = {
  summary: (since: string) => callCommand<StatSeries[]>("stats_summary", { since }),
};
