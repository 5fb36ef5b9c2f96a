import { afterEach, describe, expect, it, vi } from "vitest";
import { StopBag } from "../shared/stopBag";

// Every step fails at once, so the console shows the steps' names in the
// order they started.
const fail = (): never => {
  throw new Error("no");
};
vi.mock("../ipc", () => ({ shellApi: { onQuitRequested: fail, onPeek: fail } }));
vi.mock("../stores", () => ({ appearanceStore: { getState: () => ({ init: fail }) }, startBoardPage: async () => {} }));
vi.mock("../plugins", () => ({ pluginStore: { getState: () => ({ init: fail }) }, startServiceHost: fail }));
vi.mock("../widgets", () => ({ widgetRegistry: [{ kind: "tasks", init: fail }, { kind: "notes" }] }));
vi.mock("../face", () => ({ cueReaction: () => {}, startCueWatchers: fail, startPresence: fail }));
vi.mock("./alarmPrompts", () => ({ startAlarmWatcher: fail }));
vi.mock("./popupDriver", () => ({ startPopupDriver: fail }));
vi.mock("./quit", () => ({ handleQuitRequest: async () => {} }));
vi.mock("./shellState", () => ({ startShellState: fail }));
vi.mock("./updates", () => ({ startUpdates: fail }));
vi.mock("./viewStore", () => ({ viewStore: { getState: () => ({ show: () => {} }) } }));

const { startPanel } = await import("./startPanel");

afterEach(() => {
  vi.restoreAllMocks();
});

describe("panel start-up", () => {
  it("starts the plug-in steps first, then the rest, each failing under its own name", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await startPanel(new StopBag());
    expect(errors.mock.calls.map((call) => call[0])).toEqual([
      "shell state failed",
      "plugins init failed",
      "service host failed",
      "appearance init failed",
      "quit listener failed",
      "peek listener failed",
      "updates init failed",
      "presence failed",
      "face cues failed",
      "popup driver failed",
      "alarm watcher failed",
      "[tasks] init failed",
    ]);
  });
});
