import { describe, expect, it } from "vitest";
import { offerShown, updatePending } from "../stores/updates";
import { updateStatus as status } from "../shared/records.testing";
import { updateDescription } from "./updateText";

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
    expect(updateDescription(status(change))).toBe(text);
  });

  it("says when it last checked", () => {
    expect(updateDescription(status({ checkedAt: Date.UTC(2026, 0, 5, 9, 7) }), "en-GB")).toMatch(/^Up to date · checked 5 Jan.*:07/);
  });

  it("marks a waiting update and a retryable offer", () => {
    for (const state of ["available", "downloading", "installing"] as const) {
      expect(updatePending(status({ state, version: "1.2.3" }))).toBe(true);
    }
    expect(updatePending(status({ state: "failed", version: "1.2.3" }))).toBe(false);
    expect(updatePending(status({ state: "available" }))).toBe(false);
    expect(updatePending(null)).toBe(false);
    expect(offerShown(status({ state: "failed", version: "1.2.3" }))).toBe(true);
    expect(offerShown(status({ state: "failed" }))).toBe(false);
    expect(offerShown(status({ state: "downloading", version: "1.2.3" }))).toBe(false);
  });
});
