// The platform's event plumbing over a scripted transport: what it asks of the
// back end and how pushed events reach listeners.
import { beforeEach, describe, expect, it } from "vitest";
import { emitTo, invoke, installTransport, listen, onCloseRequested, CLOSE_REQUESTED_EVENT } from "./index";
import type { CommandArgs, EventSink } from "./transport";

let calls: { cmd: string; args: CommandArgs }[];
let push: EventSink;
let answer: (cmd: string, args: CommandArgs) => unknown;

beforeEach(() => {
  calls = [];
  answer = (cmd) => (cmd === "plugin:event|listen" ? 700 + calls.length : null);
  installTransport({
    async call(cmd, args) {
      calls.push({ cmd, args });
      return answer(cmd, args);
    },
    startEvents(sink) {
      push = sink;
    },
  });
});

describe("listen", () => {
  it("registers with the back end and hands pushed events to the handler", async () => {
    const got: unknown[] = [];
    const stop = await listen("timer://changed", (m) => got.push(m));
    expect(calls).toEqual([
      { cmd: "plugin:event|listen", args: { event: "timer://changed", target: { kind: "Any" }, handler: 1 } },
    ]);
    push(1, "timer://changed", { status: "paused" });
    push(2, "other://event", 1);
    expect(got).toEqual([{ event: "timer://changed", payload: { status: "paused" } }]);

    stop();
    stop();
    push(3, "timer://changed", {});
    expect(got).toHaveLength(1);
    // the back end's id for the listener (701) is what unlisten names, once
    expect(calls.slice(1)).toEqual([
      { cmd: "plugin:event|unlisten", args: { event: "timer://changed", eventId: 701 } },
    ]);
  });

  it("delivers an event once even when the back end sends it again", async () => {
    let count = 0;
    await listen("a", () => count++);
    push(4, "a", null);
    push(4, "a", null);
    push(3, "a", null);
    push(5, "a", null);
    expect(count).toBe(2);
  });

  it("keeps nothing registered when the back end refuses", async () => {
    answer = () => {
      throw "Command plugin:event|listen not allowed by ACL";
    };
    let count = 0;
    await expect(listen("a", () => count++)).rejects.toBe("Command plugin:event|listen not allowed by ACL");
    push(1, "a", null);
    expect(count).toBe(0);
  });

  it("a failing handler does not keep the event from the others", async () => {
    const got: string[] = [];
    await listen("a", () => {
      throw new Error("boom");
    });
    await listen("a", () => got.push("second"));
    const error = console.error;
    console.error = () => {};
    try {
      push(1, "a", null);
    } finally {
      console.error = error;
    }
    expect(got).toEqual(["second"]);
  });
});

describe("commands and events to windows", () => {
  it("passes a rejection through unchanged", async () => {
    answer = () => {
      throw { kind: "notFound", message: "task t1 not found" };
    };
    await expect(invoke("tasks_rename", { id: "t1" })).rejects.toEqual({ kind: "notFound", message: "task t1 not found" });
  });

  it("emitTo names the target window", async () => {
    await emitTo("pin-01J", "media://player", { playing: true });
    expect(calls).toEqual([
      {
        cmd: "plugin:event|emit_to",
        args: { target: { kind: "WebviewWindow", label: "pin-01J" }, event: "media://player", payload: { playing: true } },
      },
    ]);
  });
});

describe("close requests", () => {
  const destroyed = () => calls.filter((c) => c.cmd === "plugin:window|destroy");

  it("closes the window after the handlers have finished", async () => {
    const order: string[] = [];
    let release!: () => void;
    await onCloseRequested(async () => {
      order.push("saving");
      await new Promise<void>((resolve) => (release = resolve));
      order.push("saved");
    });
    push(1, CLOSE_REQUESTED_EVENT, null);
    await Promise.resolve();
    expect(destroyed()).toHaveLength(0);
    release();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(order).toEqual(["saving", "saved"]);
    expect(destroyed()).toEqual([{ cmd: "plugin:window|destroy", args: { label: "main" } }]);
  });

  it("stays open when a handler prevents it", async () => {
    await onCloseRequested((request) => request.preventDefault());
    push(1, CLOSE_REQUESTED_EVENT, null);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(destroyed()).toHaveLength(0);
  });
});
