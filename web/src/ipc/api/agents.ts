// The agents' commands for the AI agents page: settings, status, activity and
// the local server's token, and the two events that keep the page current.
import type { AgentActivity, AgentSettings, AgentStatus } from "../../shared/types/agents";
import { callCommand, onEvent } from "../command";

export const agentsApi = {
  getSettings: () => callCommand<AgentSettings>("agents_get_settings"),
  /** Stores the settings and restarts the agents with them; answers the record as saved. */
  setSettings: (settings: AgentSettings) => callCommand<AgentSettings>("agents_set_settings", { settings }),
  status: () => callCommand<AgentStatus>("agents_status"),
  /** Newest first. */
  activity: () => callCommand<AgentActivity[]>("agents_activity"),
  token: () => callCommand<string>("agents_token"),
  rotateToken: () => callCommand<string>("agents_rotate_token"),
  onStatus: (callback: (status: AgentStatus) => void) => onEvent("agents://status", callback),
  onActivity: (callback: (entry: AgentActivity) => void) => onEvent("agents://activity", callback),
};
