import { describe, expect, it } from "vitest";
import { mockIPC } from "../platform/testing";
import { callCommand } from "./command";
import { IpcError } from "./ipcError";
import { shellApi, tasksApi, timerApi } from "./index";

async function rejectionOf(value: unknown): Promise<IpcError> {
  mockIPC(() => {
    throw value;
  });
  try {
    await callCommand("anything");
  } catch (err) {
    return err as IpcError;
  }
  throw new Error("the call did not fail");
}

describe("callCommand failures become IpcError", () => {
  it.each([
    ["a command error keeps kind and message", { kind: "invalidState", message: "timer is not started" }, "invalidState", "timer is not started"],
    ["a plain string is internal", "Command plugin:dialog|open not allowed by ACL", "internal", "Command plugin:dialog|open not allowed by ACL"],
    ["an object without kind is internal", { message: "half" }, "internal", '{"message":"half"}'],
    ["an Error is internal with its message", new Error("native says no"), "internal", "native says no"],
    ["null is internal", null, "internal", "null"],
  ])("%s", async (_case, rejected, kind, message) => {
    const err = await rejectionOf(rejected);
    expect(err).toBeInstanceOf(IpcError);
    expect(err.name).toBe("IpcError");
    expect(err.kind).toBe(kind);
    expect(err.message).toBe(message);
  });
});

describe("command groups", () => {
  it("send the fixed argument objects", async () => {
    const backEnd = mockIPC(() => null);
    await tasksApi.create("w1", "Write report", "2026-03-29");
    await timerApi.startSingle(60000, null);
    await shellApi.setBanner(null);
    await shellApi.setBanner({ width: 340, height: 90 });
    await callCommand("shell_collapse");
    expect(backEnd.commands()).toEqual([
      { cmd: "tasks_create", args: { widgetId: "w1", title: "Write report", day: "2026-03-29" } },
      { cmd: "timer_start_single", args: { durationMs: 60000, taskId: null } },
      { cmd: "shell_set_banner", args: { width: null, height: null } },
      { cmd: "shell_set_banner", args: { width: 340, height: 90 } },
      { cmd: "shell_collapse", args: {} },
    ]);
  });
});
