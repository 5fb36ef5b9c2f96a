// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

async function loadIdentityAt(url: string, beforeImport?: () => void) {
  history.replaceState(null, "", url);
  beforeImport?.();
  vi.resetModules();
  return import("./identity");
}

describe("the window identity read at import time", () => {
  beforeEach(() => history.replaceState(null, "", "/"));
  afterEach(() => vi.restoreAllMocks());

  it("keeps the secret in memory and gives the page back its own fragment", async () => {
    const lengthBefore = history.length;
    const identity = await loadIdentityAt("/pin.html?x=1#tobri-window=pin-01J%26Z.9f3a&01J%26Z");
    expect(identity.windowLabel).toBe("pin-01J&Z");
    expect(identity.windowSecret).toBe("9f3a");
    expect(location.hash).toBe("#01J%26Z");
    expect(location.pathname + location.search).toBe("/pin.html?x=1");
    expect(location.href).not.toContain("9f3a");
    // replaced, not pushed: going back does not reveal the secret
    expect(history.length).toBe(lengthBefore);
  });

  it("drops the fragment entirely when the page has none of its own", async () => {
    const identity = await loadIdentityAt("/index.html#tobri-window=main.ab12");
    expect(identity.windowLabel).toBe("main");
    expect(location.href.endsWith("/index.html")).toBe(true);
  });

  it("without the field, takes the label from the page and touches nothing", async () => {
    let replace!: ReturnType<typeof vi.spyOn>;
    const identity = await loadIdentityAt("/settings.html#marketplace/acme.clock", () => {
      replace = vi.spyOn(history, "replaceState");
    });
    expect(identity.windowSecret).toBeNull();
    expect(identity.windowLabel).toBe("settings");
    expect(replace).not.toHaveBeenCalled();
    expect(location.hash).toBe("#marketplace/acme.clock");
  });
});
