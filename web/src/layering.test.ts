// Keeps the source layout honest: which folders may import which, features
// meeting only through each other's index, and every page entry loading the
// platform module before anything else.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const src = dirname(fileURLToPath(import.meta.url));
const web = resolve(src, "..");

const FEATURES = ["panel", "board", "widgets", "stats", "plugins", "music", "face", "settings", "overlays"];
const BASE = ["platform", "ipc", "stores", "kit", "theme", "shared"];

/** What each top folder may import besides itself. */
const ALLOWED: Record<string, string[]> = {
  shared: [],
  platform: ["shared"],
  ipc: ["platform", "shared"],
  stores: ["ipc", "platform", "shared"],
  theme: ["stores", "shared"],
  kit: ["theme", "shared"],
  ...Object.fromEntries(FEATURES.map((f) => [f, BASE])),
};

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(entry.name) ? [path] : [];
  });
}

function relativeImports(file: string): string[] {
  const text = readFileSync(file, "utf8");
  const found = [...text.matchAll(/(?:import|export)\s[^;]*?from\s+["'](\.[^"']+)["']|import\s+["'](\.[^"']+)["']/g)];
  return found.map((m) => m[1] ?? m[2]);
}

const topOf = (path: string) => relative(src, path).split(sep)[0];

describe("source layering", () => {
  // tests and their helpers (*.testing.ts, platform/testing.ts) are not part of the pages
  const isTestOnly = (f: string) => /(\.test|(^|[\\/.])testing)\.tsx?$/.test(f);
  const files = sourceFiles(src).filter((f) => !isTestOnly(f));

  it("every file sits in a known folder", () => {
    expect(files.map(topOf).filter((top) => !(top in ALLOWED))).toEqual([]);
  });

  it("folders import only what they may, features only each other's index", () => {
    const broken: string[] = [];
    for (const file of files) {
      const from = topOf(file);
      for (const spec of relativeImports(file)) {
        const target = resolve(dirname(file), spec);
        const to = topOf(target);
        if (to === from || ALLOWED[from].includes(to)) continue;
        const rest = relative(join(src, to), target);
        if (FEATURES.includes(from) && FEATURES.includes(to) && (rest === "" || rest === "index")) continue;
        broken.push(`${relative(src, file)} imports ${spec}`);
      }
    }
    expect(broken).toEqual([]);
  });

  it("nothing but tests uses the platform's test double", () => {
    const users = files.filter((f) => relativeImports(f).some((s) => s.endsWith("platform/testing")));
    expect(users.map((f) => relative(src, f))).toEqual([]);
  });
});

describe("page entries", () => {
  const pages = ["index.html", "settings.html", "pin.html", "break-overlay.html", "alarm-overlay.html"];

  it.each(pages)("%s loads the platform module first", (page) => {
    const html = readFileSync(join(web, page), "utf8");
    const scripts = [...html.matchAll(/<script\b([^>]*)>/g)].map((m) => m[1]);
    expect(scripts).toHaveLength(1);
    const entry = /src="\/([^"]+)"/.exec(scripts[0])?.[1];
    expect(entry).toBeDefined();
    const firstImport = relativeImports(join(web, entry!))[0];
    expect(resolve(dirname(join(web, entry!)), firstImport)).toBe(join(src, "platform"));
  });
});
