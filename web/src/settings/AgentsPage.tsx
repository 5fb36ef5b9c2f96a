// AI agents: what agents may do and how they reach the app. Its controls come
// with the local agents' commands.
import { Page } from "./blocks";

export function AgentsPage() {
  return (
    <Page
      title="AI agents"
      desc="Let AI agents (Claude, ChatGPT, Cursor…) use your tasks, focus timer, stats and events through MCP."
    />
  );
}
