import { describe, expect, it } from "vitest";
import { offerShown, updatePending } from "../stores/updates";
import type { UpdateStatus } from "../shared/types/update";
import { updateDescription } from "./updateText";

const base: UpdateStatus = {
  state: "idle",
  current: "0.2.2",
  version: null,
  notes: null,
  progress: null,
  message: null,
  checkedAt: null,
};

describe("the update section", () => {
  it.each([
    [{ state: "checking" }, "Checking for updates…"],
    [{ state: "available", version: "1.2.3" }, "Version 1.2.3 is ready to install."],
    [{ state: "downloading", version: "1.2.3" }, "Downloading 1.2.3…"],
    [{ state: "downloading", version: "1.2.3", progress: 0.426 }, "Downloading 1.2.3… 43%"],
    [{ state: "installing", version: "1.2.3" }, "Installing. Tobri Galdrum will restart in a moment."],
    [{ state: "failed", version: "1.2.3", message: "The download failed" }, "The download failed"],
    [{ state: "failed" }, "Something went wrong."],
    [{ state: "idle" }, "Updates install with one click."],
  ] as const)("%j", (change, text) => {
    expect(updateDescription({ ...base, ...change })).toBe(text);
  });

  it("says when it last checked", () => {
    expect(updateDescription({ ...base, checkedAt: Date.UTC(2026, 0, 5, 9, 7) }, "en-GB")).toMatch(/^Up to date · checked 5 Jan.*:07/);
  });

  it("marks a waiting update and a retryable offer", () => {
    for (const state of ["available", "downloading", "installing"] as const) {
      expect(updatePending({ ...base, state, version: "1.2.3" })).toBe(true);
    }
    expect(updatePending({ ...base, state: "failed", version: "1.2.3" })).toBe(false);
    expect(updatePending({ ...base, state: "available" })).toBe(false);
    expect(updatePending(null)).toBe(false);
    expect(offerShown({ ...base, state: "failed", version: "1.2.3" })).toBe(true);
    expect(offerShown({ ...base, state: "failed" })).toBe(false);
    expect(offerShown({ ...base, state: "downloading", version: "1.2.3" })).toBe(false);
  });
});
