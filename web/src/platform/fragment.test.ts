import { describe, expect, it } from "vitest";
import { labelFromPage, splitWindowFragment } from "./fragment";

describe("splitWindowFragment", () => {
  it.each([
    ["#tobri-window=main.00ff", { label: "main", secret: "00ff" }, ""],
    ["tobri-window=settings.ABCdef12&general", { label: "settings", secret: "ABCdef12" }, "general"],
    // the label is percent-encoded and may itself hold dots; the secret follows the last one
    ["#tobri-window=pin-01H%2Ea.b.c0ffee&01H%2Ea.b", { label: "pin-01H.a.b", secret: "c0ffee" }, "01H%2Ea.b"],
    // the page's own fragment keeps every further "&"
    ["#tobri-window=main.1&a&b=c", { label: "main", secret: "1" }, "a&b=c"],
  ])("reads %s", (hash, identity, fragment) => {
    expect(splitWindowFragment(hash)).toEqual({ identity, fragment, carriedWindowField: true });
  });

  it.each([
    ["#tobri-window=main", ""], // no secret
    ["#tobri-window=.abc", ""], // no label
    ["#tobri-window=main.xyz&rest", "rest"], // the secret is not hex
    ["#tobri-window=%E0%A4%A.abc", ""], // broken percent-encoding
  ])("strips but refuses the malformed field %s", (hash, fragment) => {
    expect(splitWindowFragment(hash)).toEqual({ identity: null, fragment, carriedWindowField: true });
  });

  it.each(["", "#", "#general", "#widgets/2", "#xtobri-window=main.ab"])("leaves %j alone", (hash) => {
    const split = splitWindowFragment(hash);
    expect(split.identity).toBeNull();
    expect(split.carriedWindowField).toBe(false);
    expect(split.fragment).toBe(hash.replace(/^#/, ""));
  });
});

describe("labelFromPage", () => {
  it.each([
    ["/", "", "main"],
    ["/index.html", "", "main"],
    ["/settings.html", "about", "settings"],
    ["/break-overlay.html", "", "break-overlay"],
    ["/alarm-overlay.html", "", "alarm-overlay"],
    ["/pin.html", "01H%20X", "pin-01H X"],
  ])("%s#%s belongs to %s", (path, fragment, label) => {
    expect(labelFromPage(path, fragment)).toBe(label);
  });
});
