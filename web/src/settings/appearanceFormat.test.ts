import { describe, expect, it } from "vitest";
import { colorWhileTyping, horizontal, parseColor, percent, sameValue, vertical } from "./appearanceFormat";

describe("appearance values", () => {
  it.each([
    ["#0A8", "#00aa88"],
    ["0a84ff", "#0a84ff"],
    ["  #FFFFFF ", "#ffffff"],
    ["##fff", null],
    ["#12345", null],
    ["red", null],
    ["", null],
  ])("parses %j", (text, color) => {
    expect(parseColor(text)).toBe(color);
  });

  it("applies only six digits while typing", () => {
    expect(colorWhileTyping("0a84ff")).toBe("#0a84ff");
    expect(colorWhileTyping("#0A8")).toBe(null);
    expect(colorWhileTyping("#0a84f")).toBe(null);
  });

  it.each([
    [0, "Center", "Center"],
    [-0.25, "25% L", "25% up"],
    [0.5, "50% R", "50% down"],
    [1, "100% R", "100% down"],
  ])("positions %d", (v, h, vert) => {
    expect(horizontal(v)).toBe(h);
    expect(vertical(v)).toBe(vert);
  });

  it("formats shares and compares styles field by field", () => {
    expect(percent(0.855)).toBe("86%");
    expect(sameValue({ a: 1, b: { c: "x" } }, { b: { c: "x" }, a: 1 })).toBe(true);
    expect(sameValue({ a: 1, b: { c: "x" } }, { a: 1, b: { c: "y" } })).toBe(false);
    expect(sameValue({ a: 1 }, { a: 1, b: 2 })).toBe(false);
  });
});
