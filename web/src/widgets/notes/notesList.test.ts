import { expect, test } from "vitest";
import { clampSide, pageMeta } from "./NotesExpanded";

test.each([
  [200, 800, 200],
  [100, 800, 140],
  [700, 800, 580],
  [300, 300, 140],
  [150, 0, 140],
])("list width %i in a view of %i px is %i", (width, view, result) => expect(clampSide(width, view)).toBe(result));

test.each([
  [new Date(2026, 2, 10, 9, 5).getTime(), /^09:05\b/],
  [new Date(2026, 0, 4, 9, 5).getTime(), /^Jan 4$/],
  [new Date(2025, 11, 24, 9, 5).getTime(), /^Dec 24, 2025$/],
])("a page filed at %i reads %s", (ms, text) => {
  const now = new Date(2026, 2, 10, 18, 0);
  expect(pageMeta(ms, now)).toMatch(text);
});
