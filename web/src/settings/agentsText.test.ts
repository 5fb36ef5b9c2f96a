import { describe, expect, it } from "vitest";
import type { AgentActivity, AgentSettings, AgentStatus } from "../shared/types/agents";
import {
  ACCESS_ROWS,
  accessOptions,
  activityDescription,
  cloudDescription,
  connectorUrl,
  localAddress,
  localDescription,
  portInput,
  portToSave,
  snippets,
  tokenShown,
  withAccess,
  withActivity,
} from "./agentsText";

const TOKEN = "tg_01jf0000000000000000000000" + "01jf000000000000000000000z";

const settings: AgentSettings = {
  local: true,
  port: 47821,
  cloud: false,
  cloudSince: null,
  access: { tasks: "write", timer: "write", stats: "read", events: "write" },
};

function status(part: Partial<AgentStatus>): AgentStatus {
  return {
    local: "off",
    localError: null,
    localUrl: null,
    cloud: "off",
    cloudError: null,
    cloudUrl: "https://relay.test/mcp",
    ...part,
  };
}

function entry(n: number, part: Partial<AgentActivity> = {}): AgentActivity {
  return { at: n, source: "local", agent: "claude", tool: "list_tasks", summary: `call ${n}`, ok: true, ...part };
}

describe("agents page texts", () => {
  it("offers a write choice only where the area has one", () => {
    expect(ACCESS_ROWS.map((row) => accessOptions(row).map((o) => o.label))).toEqual([
      ["Off", "See", "Change"],
      ["Off", "See", "Control"],
      ["Off", "See"],
      ["Off", "See", "Change"],
    ]);
    const changed = withAccess(settings, "timer", "off");
    expect(changed.access).toEqual({ tasks: "write", timer: "off", stats: "read", events: "write" });
    expect(settings.access.timer).toBe("write");
  });

  it("shortens the token unless it is shown", () => {
    expect(tokenShown(null, false)).toBe("…");
    expect(tokenShown(null, true)).toBe("…");
    expect(tokenShown(TOKEN, false)).toBe("tg_01jf…");
    expect(tokenShown(TOKEN, true)).toBe(TOKEN);
  });

  it.each([
    [null, "An MCP server on 127.0.0.1 while the app runs."],
    [status({ local: "off" }), "An MCP server on 127.0.0.1 while the app runs."],
    [status({ local: "listening", localUrl: "http://127.0.0.1:5000/mcp" }), "Listening on http://127.0.0.1:5000/mcp"],
    [status({ local: "listening" }), "Listening on http://127.0.0.1:47821/mcp"],
    [status({ local: "error", localError: "Port 47821 is in use." }), "Port 47821 is in use."],
    [status({ local: "error" }), "Couldn't start."],
  ])("describes the local server (%#)", (st, text) => {
    expect(localDescription(st, 47821)).toBe(text);
  });

  it.each([
    ["80", "80"],
    ["4a7-8 2", "4782"],
    ["123456789", "12345"],
    ["", ""],
  ])("keeps the digits of %j", (typed, kept) => {
    expect(portInput(typed)).toBe(kept);
  });

  it.each([
    ["47822", 47822],
    ["1024", 1024],
    ["65535", 65535],
    ["47821", null],
    ["80", null],
    ["1023", null],
    ["65536", null],
    ["", null],
  ])("saves the port %j as %j", (text, port) => {
    expect(portToSave(text, 47821)).toBe(port);
  });

  it("writes the three set-up snippets with the address and the token", () => {
    const address = localAddress(null, 47821);
    const [code, url, desktop] = snippets(address, TOKEN);
    expect(code.text).toBe(
      `claude mcp add --transport http tobri-galdrum http://127.0.0.1:47821/mcp --header "Authorization: Bearer ${TOKEN}"`,
    );
    expect(url.text).toBe(
      [
        "{",
        '  "mcpServers": {',
        '    "tobri-galdrum": {',
        '      "url": "http://127.0.0.1:47821/mcp",',
        '      "headers": {',
        `        "Authorization": "Bearer ${TOKEN}"`,
        "      }",
        "    }",
        "  }",
        "}",
      ].join("\n"),
    );
    expect(JSON.parse(desktop.text)).toEqual({
      mcpServers: {
        "tobri-galdrum": {
          command: "npx",
          args: ["-y", "mcp-remote", address, "--allow-http", "--header", "Authorization:${AUTH_HEADER}"],
          env: { AUTH_HEADER: `Bearer ${TOKEN}` },
        },
      },
    });
    expect(desktop.text).toContain('\n  "mcpServers": {\n    "tobri-galdrum"');
  });

  it.each([
    [status({ cloud: "connected", cloudError: "old" }), "Connected. Cloud agents reach this PC."],
    [status({ cloud: "connecting" }), "Connecting…"],
    [status({ cloud: "offline", cloudError: "timed out" }), "Not connected; trying again… (timed out)"],
    [
      status({ cloud: "standby" }),
      "Connected, but another of your PCs turned cloud agents on more recently, so agents talk to that one.",
    ],
    [null, "Off"],
  ])("describes the cloud state while on (%#)", (st, text) => {
    expect(cloudDescription({ ...settings, cloud: true }, st)).toBe(text);
  });

  it("describes the cloud while off without its state, and names a connector address", () => {
    expect(cloudDescription(settings, status({ cloud: "error", cloudError: "no" }))).toMatch(/quiet connection/);
    expect(connectorUrl(status({}))).toBe("https://relay.test/mcp");
    expect(connectorUrl(null)).toMatch(/^https:\/\/.+\/mcp$/);
  });

  it("keeps the newest 50 entries, newest first", () => {
    let list: AgentActivity[] = [];
    for (let n = 1; n <= 51; n++) list = withActivity(list, entry(n));
    expect(list).toHaveLength(50);
    expect(list[0].at).toBe(51);
    expect(list[49].at).toBe(2);
  });

  it("describes an entry by agent and time, marking queued ones", () => {
    const time = (at: number) => `t${at}`;
    expect(activityDescription(entry(7), time)).toBe("claude · t7");
    expect(activityDescription(entry(8, { source: "queued" }), time)).toBe("claude · queued while offline · t8");
  });
});
