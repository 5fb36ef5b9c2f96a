// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { createLeftoverStore, leftoversHidden, LEFTOVERS_KEY_PREFIX } from "./leftovers";

beforeEach(() => localStorage.clear());

describe("hidden leftovers", () => {
  it("stay hidden for the day they were hidden on, also for a new page", () => {
    const store = createLeftoverStore();
    store.getState().dismiss("w1", "2026-03-29");
    expect(localStorage.getItem(LEFTOVERS_KEY_PREFIX + "w1")).toBe("2026-03-29");
    expect(leftoversHidden(store.getState(), "w1", "2026-03-29")).toBe(true);
    expect(leftoversHidden(store.getState(), "w1", "2026-03-30")).toBe(false);
    expect(leftoversHidden(store.getState(), "w2", "2026-03-29")).toBe(false);

    const reloaded = createLeftoverStore();
    expect(leftoversHidden(reloaded.getState(), "w1", "2026-03-29")).toBe(true);
  });

  it("the page's own value wins over what local storage holds", () => {
    localStorage.setItem(LEFTOVERS_KEY_PREFIX + "w1", "2026-03-28");
    const store = createLeftoverStore();
    store.getState().dismiss("w1", "2026-03-29");
    localStorage.setItem(LEFTOVERS_KEY_PREFIX + "w1", "2026-03-28");
    expect(leftoversHidden(store.getState(), "w1", "2026-03-29")).toBe(true);
  });
});
