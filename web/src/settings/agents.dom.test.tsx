// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { domRoot } from "../kit/domRoot.testing";
import type { AgentActivity, AgentSettings, AgentStatus } from "../shared/types/agents";
import { scriptedBackEnd, settle, type ScriptedBackEnd } from "../stores/backEnd.testing";
import { AgentsPage } from "./AgentsPage";

const TOKEN = "tg_" + "0".repeat(52);
const stored: AgentSettings = {
  local: true,
  port: 47821,
  cloud: false,
  cloudSince: null,
  access: { tasks: "write", timer: "write", stats: "read", events: "write" },
};
const listening: AgentStatus = {
  local: "listening",
  localError: null,
  localUrl: "http://127.0.0.1:47821/mcp",
  cloud: "off",
  cloudError: null,
  cloudUrl: "https://relay.test/mcp",
};
const entry = (n: number): AgentActivity => ({
  at: n,
  source: "local",
  agent: "claude",
  tool: "list_tasks",
  summary: `call ${n}`,
  ok: true,
});

let backEnd: ScriptedBackEnd;

const text = () => dom.container.textContent ?? "";
const radio = (group: string, label: string) =>
  [...dom.container.querySelector(`[aria-label="${group}"]`)!.querySelectorAll("button")].find((b) => b.textContent === label)!;
const titles = () => [...dom.container.querySelectorAll(".activity-row .row-title")].map((el) => el.textContent);

async function open() {
  await act(async () => {
    dom.root.render(<AgentsPage />);
    await settle();
  });
}

beforeEach(() => {
  backEnd = scriptedBackEnd();
  backEnd.on("agents_get_settings", () => stored);
  backEnd.on("agents_status", () => listening);
  backEnd.on("agents_activity", () => []);
  backEnd.on("agents_token", () => TOKEN);
});

// After the hooks above: the root is made once they have run and unmounted before their clean-up.
const dom = domRoot();

describe("the AI agents page", () => {
  it("shows a refused save's text and puts the stored settings back", async () => {
    backEnd.hold("agents_set_settings");
    await open();
    await act(async () => radio("Tasks", "See").click());
    expect(radio("Tasks", "See").getAttribute("aria-checked")).toBe("true");
    const [call] = backEnd.held;
    expect((call.args.settings as AgentSettings).access.tasks).toBe("read");
    await act(async () => {
      call.reject({ kind: "invalidInput", message: "stats can only be read" });
      await settle();
    });
    expect(radio("Tasks", "Change").getAttribute("aria-checked")).toBe("true");
    expect(dom.container.querySelector("[role=alert]")!.textContent).toBe("stats can only be read");
  });

  it("keeps the newest 50 activity entries as events arrive", async () => {
    backEnd.on("agents_activity", () => Array.from({ length: 50 }, (_, i) => entry(50 - i)));
    await open();
    expect(text()).not.toContain("Nothing yet");
    expect(titles()).toHaveLength(50);
    await act(async () => backEnd.push("agents://activity", entry(51)));
    expect(titles()).toHaveLength(50);
    expect(titles()[0]).toBe("call 51");
    expect(titles()[49]).toBe("call 2");
  });

  it("follows the status event", async () => {
    await open();
    expect(text()).toContain("Listening on http://127.0.0.1:47821/mcp");
    await act(async () => backEnd.push("agents://status", { ...listening, local: "error", localError: null }));
    expect(text()).toContain("Couldn't start.");
  });

  it("shows only the failure when the page cannot read its state", async () => {
    backEnd.on("agents_status", () => {
      throw { kind: "internal", message: "Something went wrong" };
    });
    await open();
    expect(dom.container.querySelector("[role=alert]")!.textContent).toBe("Something went wrong");
    expect(dom.container.querySelectorAll("section.group")).toHaveLength(0);
  });

  it("leaves the ellipsis in place of a token it cannot read", async () => {
    backEnd.on("agents_token", () => {
      throw { kind: "internal", message: "Something went wrong" };
    });
    await open();
    expect(dom.container.querySelector("code.token")!.textContent).toBe("…");
    expect(dom.container.querySelectorAll("figure.snippet")).toHaveLength(0);
  });
});
