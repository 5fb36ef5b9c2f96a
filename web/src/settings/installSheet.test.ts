import { describe, expect, it } from "vitest";
import type { InstalledPlugin, PluginManifest } from "../shared/types/plugins";
import { sheetModel, sheetServices } from "./installSheet";
import { removeText } from "./PluginsPage";

const manifest = (change: Partial<PluginManifest> & Record<string, unknown>): PluginManifest => ({
  id: "acme.weather",
  name: "Weather",
  version: "1.0.0",
  apiVersion: 1,
  publisher: "Acme",
  widget: { entry: "index.html", minSize: { w: 2, h: 2 }, defaultSize: { w: 3, h: 2 }, expanded: false, pill: false },
  permissions: [],
  ...change,
});

const installed = (m: PluginManifest): InstalledPlugin => ({
  id: m.id,
  manifest: m,
  source: { kind: "marketplace", path: "/p" },
  enabled: true,
  grants: [],
  scopeGrants: [],
  blocked: null,
  installedAt: 0,
  updatedAt: 0,
});

describe("the install sheet", () => {
  it("marks exactly the permissions the installed version lacks as new", () => {
    const current = installed(manifest({ permissions: ["network"], justifications: { network: "Forecasts" } }));
    const model = sheetModel(
      { kind: "update", name: "Weather", update: { id: "acme.weather", version: "1.1.0", permissions: ["network", "location"], domains: ["api.example.com"] } },
      [current],
    );
    expect(model.action).toBe("Update");
    expect(model.publisher).toBe("Acme");
    expect(model.permissions.map((p) => [p.permission, p.isNew, p.asksFirst])).toEqual([
      ["network", false, false],
      ["location", true, true],
    ]);
    expect(model.permissions[0].domains).toBe("api.example.com");
    expect(model.permissions[0].justification).toBe("“Forecasts”");
  });

  it("shows a folder's budget, its action and the unreviewed footer", () => {
    const m = manifest({ permissions: ["background"], background: { budget: "medium" }, provides: { forecast: {} } });
    const model = sheetModel({ kind: "folder", folder: { path: "/dev/weather", manifest: m, installed: true } }, []);
    expect(model.action).toBe("Update");
    expect(model.permissions[0].budget).toBe("Medium budget · up to 5% CPU while closed");
    expect(model.offers).toEqual(["forecast"]);
    expect(model.footer).toBe("From /dev/weather. Unpacked plugins aren't reviewed: install only code you trust.");
  });

  it("lists the services it uses, built-in ones left out", () => {
    const provider = installed(
      manifest({ id: "acme.quotes", name: "Quotes", provides: { daily: { scopes: { read: { text: "Read your quotes", sensitive: true } } } } }),
    );
    const uses = { "galdrum.tobri.timer/timer@1": ["read"], "acme.quotes/daily@1": ["read", "list"], "acme.gone/x@1": ["a"] };
    expect(sheetServices(uses, [provider])).toEqual([
      { provider: "Quotes", installed: true, scopes: "Read your quotes · list (asks first)" },
      { provider: "acme.gone/x@1", installed: false, scopes: "a" },
    ]);
  });

  it("names what removing a plug-in deletes", () => {
    expect(removeText(0)).toBe("Click again — removes its data");
    expect(removeText(1)).toBe("Click again — removes 1 widget and their data");
    expect(removeText(2)).toBe("Click again — removes 2 widgets and their data");
  });
});
