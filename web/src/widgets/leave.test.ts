import { afterEach, describe, expect, it, vi } from "vitest";
import { saveOnLeave } from "./leave";

afterEach(() => vi.restoreAllMocks());

describe("saveOnLeave", () => {
  it("starts every kind's save when the page goes, a failing one not stopping the others", () => {
    const page = new EventTarget();
    const saved: string[] = [];
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const stop = saveOnLeave(page, [
      { kind: "tasks" },
      {
        kind: "timer",
        beforeQuit: () => {
          throw new Error("no timer");
        },
      },
      { kind: "notes", beforeQuit: () => void saved.push("notes") },
    ]);
    expect(saved).toEqual([]);
    page.dispatchEvent(new Event("pagehide"));
    expect(saved).toEqual(["notes"]);
    expect(error).toHaveBeenCalledWith("[timer] save on leaving failed", expect.any(Error));

    stop();
    page.dispatchEvent(new Event("pagehide"));
    expect(saved).toEqual(["notes"]);
  });
});
