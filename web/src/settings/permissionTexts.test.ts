import { describe, expect, it } from "vitest";
import { PERMISSION_TEXTS } from "../plugins";
import { ASKS_FIRST, justification, manifestBudget, permissionText } from "./permissionTexts";
import { acceptedNumber, sizeText } from "./pluginSettings";

describe("plug-in texts", () => {
  it("has a text for all 19 permissions and ten that ask first", () => {
    expect(new Set(PERMISSION_TEXTS.map(([p]) => p)).size).toBe(19);
    expect(ASKS_FIRST.size).toBe(10);
    for (const p of ASKS_FIRST) expect(permissionText(p)).not.toBe(p);
    expect(permissionText("service:weather:read")).toBe("service:weather:read");
  });

  it.each([
    ["low", "Low budget · up to 2% CPU while closed"],
    ["medium", "Medium budget · up to 5% CPU while closed"],
    ["high", "High budget · up to 10% CPU while closed"],
    ["huge", null],
    [undefined, null],
    ["constructor", null],
  ])("budget %s", (budget, text) => {
    expect(manifestBudget({ background: { budget } })).toBe(text);
  });

  it("quotes a justification", () => {
    expect(justification({ justifications: { network: "For the forecast" } }, "network")).toBe("“For the forecast”");
    expect(justification({}, "network")).toBe(null);
  });

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
  ])("size %d", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it("applies a typed number only within its range", () => {
    const spec = { min: 1, max: 10 };
    expect(acceptedNumber("5", spec)).toBe(5);
    expect(acceptedNumber("11", spec)).toBe(null);
    expect(acceptedNumber("0", spec)).toBe(null);
    expect(acceptedNumber("", spec)).toBe(null);
    expect(acceptedNumber("abc", spec)).toBe(null);
    expect(acceptedNumber("1e400", {})).toBe(null);
  });
});
