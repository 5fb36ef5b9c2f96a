import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { handleQuitRequest, type QuitParts } from "./quit";

let log: string[];
let start: number;

beforeEach(() => {
  vi.useFakeTimers();
  start = Date.now();
  log = [];
});
afterEach(() => vi.useRealTimers());

const at = (what: string) => log.push(`${Date.now() - start} ${what}`);

function parts(saveMs: number | null, failing = false): QuitParts {
  return {
    kinds: [
      { kind: "tasks" },
      {
        kind: "notes",
        beforeQuit: () =>
          saveMs === null
            ? new Promise<void>(() => {})
            : new Promise<void>((resolve, reject) =>
                setTimeout(() => {
                  at("saved");
                  if (failing) reject(new Error("disk full"));
                  else resolve();
                }, saveMs),
              ),
      },
    ],
    collapse: async () => at("collapse"),
    goodbye: () => at("goodbye"),
    quit: async () => at("quit"),
  };
}

describe("the quit request", () => {
  it.each([
    ["goodbye, quick saves", true, 50, ["0 collapse", "0 goodbye", "50 saved", "1100 quit"]],
    ["goodbye, hanging saves", true, null, ["0 collapse", "0 goodbye", "1100 quit"]],
    ["no goodbye, quick saves", false, 50, ["50 saved", "50 quit"]],
    ["no goodbye, hanging saves", false, null, ["1000 quit"]],
  ])("%s", async (_name, goodbye, saveMs, expected) => {
    const done = handleQuitRequest(goodbye, parts(saveMs));
    await vi.advanceTimersByTimeAsync(2000);
    await done;
    expect(log).toEqual(expected);
  });

  it("a failing save is written to the console and counts as done", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const done = handleQuitRequest(false, parts(10, true));
    await vi.advanceTimersByTimeAsync(2000);
    await done;
    expect(log).toEqual(["10 saved", "10 quit"]);
    expect(errors.mock.calls[0]?.[0]).toBe("[notes] save before quit failed");
    errors.mockRestore();
  });
});
