import { describe, expect, it } from "vitest";
import { boardWidget } from "../shared/records.testing";
import type { BoardWidget } from "../shared/types/board";
import { buildRegistry, definitionFor, widgetRegistry } from "./registry";

const widget = (kind: BoardWidget["kind"]) => boardWidget({ kind, pluginId: kind === "plugin" ? "acme.clock" : null, w: 3 });

describe("widget registry", () => {
  it("lists the built-in kinds in order with their titles and minimum sizes", () => {
    expect(widgetRegistry.map((d) => [d.kind, d.title, d.minSize.w, d.minSize.h])).toEqual([
      ["tasks", "Tasks", 3, 2],
      ["timer", "Focus timer", 2, 2],
      ["notes", "Notes", 3, 2],
      ["media", "Media", 2, 2],
    ]);
  });

  it("stops on a second definition of a kind", () => {
    expect(() => buildRegistry([widgetRegistry[0]!, widgetRegistry[0]!])).toThrow("Duplicate widget kind: tasks");
  });

  it("notes save their draft before a drag out", () => {
    expect(widgetRegistry.find((d) => d.kind === "notes")?.beforeDragOut).toBeTypeOf("function");
  });

  it("gives a turned-off kind the same name, icon and size without view, pill or settings", () => {
    const on = definitionFor(widget("timer"), new Set())!;
    const off = definitionFor(widget("timer"), new Set(["timer"]))!;
    expect(on).toBe(widgetRegistry[1]);
    expect([off.kind, off.title, off.Icon, off.minSize]).toEqual([on.kind, on.title, on.Icon, on.minSize]);
    expect(off.expandable).toBe(false);
    expect(off.usePill ?? off.Settings ?? off.init ?? null).toBeNull();
    expect(off.Tile).not.toBe(on.Tile);
    // the same form each time, so tiles are not re-created
    expect(definitionFor(widget("timer"), new Set(["timer"]))).toBe(off);
    expect(definitionFor(widget("tasks"), new Set(["timer"]))).toBe(widgetRegistry[0]);
  });
});
