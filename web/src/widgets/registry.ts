// The widget kinds every widget page knows, in their order (tasks, timer,
// notes, media), and `definitionFor`, which picks a board widget's definition:
// the kind's own, or its turned-off form while its built-in plug-in is off.
import { createElement as h, type ComponentType } from "react";
import { boardStore } from "../stores/board";
import { pluginStore, usePlugins } from "../plugins";
import { setKindHooksLookup } from "../stores/kindHooks";
import type { BoardWidget, BuiltinWidgetKind } from "../shared/types/board";
import type { ExpandedProps, TileProps, WidgetDefinition } from "./definition";
import { mediaWidget } from "./media";
import { notesWidget } from "./notes";
import { tasksWidget } from "./tasks";
import { timerWidget } from "./timer";
import { pluginWidgetDefinition } from "./plugin";

/** The built-in plug-in each built-in kind belongs to. */
export const BUILTIN_PLUGIN_OF: Readonly<Record<BuiltinWidgetKind, string>> = {
  tasks: "galdrum.tobri.tasks",
  timer: "galdrum.tobri.timer",
  notes: "galdrum.tobri.notes",
  media: "galdrum.tobri.media",
};

export function buildRegistry(definitions: readonly WidgetDefinition[]): readonly WidgetDefinition[] {
  const seen = new Set<string>();
  for (const definition of definitions) {
    if (seen.has(definition.kind)) throw new Error("Duplicate widget kind: " + definition.kind);
    seen.add(definition.kind);
  }
  return definitions;
}

export const widgetRegistry: readonly WidgetDefinition[] = buildRegistry([tasksWidget, timerWidget, notesWidget, mediaWidget]);

const byKind = new Map(widgetRegistry.map((d) => [d.kind, d]));

export function registryEntry(kind: string): WidgetDefinition | undefined {
  return byKind.get(kind);
}

const turnedOffForms = new Map<string, WidgetDefinition>();

/** A built-in kind's turned-off form: same name, icon and size; no view, pill or settings. */
export function turnedOffForm(definition: WidgetDefinition): WidgetDefinition {
  let form = turnedOffForms.get(definition.kind);
  if (!form) {
    const kind = definition.kind as BuiltinWidgetKind;
    const Tile: ComponentType<TileProps> = ({ widget }) => h(TurnedOff, { widget, pluginId: BUILTIN_PLUGIN_OF[kind] });
    const Expanded: ComponentType<ExpandedProps> = ({ widget }) =>
      h(TurnedOff, { widget, pluginId: BUILTIN_PLUGIN_OF[kind] });
    form = {
      kind: definition.kind,
      title: definition.title,
      Icon: definition.Icon,
      minSize: definition.minSize,
      Tile,
      Expanded,
      expandable: false,
    };
    turnedOffForms.set(definition.kind, form);
  }
  return form;
}

/** The definition a board widget is drawn with; undefined for a kind nobody knows. */
export function definitionFor(
  widget: BoardWidget,
  disabledKinds: ReadonlySet<BuiltinWidgetKind>,
): WidgetDefinition | undefined {
  if (widget.kind === "plugin") return pluginWidgetDefinition(widget);
  const entry = byKind.get(widget.kind);
  if (!entry) return undefined;
  return disabledKinds.has(widget.kind) ? turnedOffForm(entry) : entry;
}

/** Lets the stores reach the kinds' cache hooks (forget, onRemoved). */
export function installKindHooks(): void {
  setKindHooksLookup((widget) => byKind.get(widget.kind));
}

/** The turned-off message: "<name> is turned off", with "Turn on" and "Remove". */
function TurnedOff({ widget, pluginId }: { widget: BoardWidget; pluginId: string }) {
  const name = usePlugins((s) => s.plugins?.find((p) => p.id === pluginId)?.manifest.name) ?? "This widget";
  return h(
    "div",
    { className: "turned-off" },
    h("p", null, `${name} is turned off`),
    h(
      "div",
      { className: "turned-off-actions" },
      h(
        "button",
        { type: "button", className: "chip small primary", onClick: () => void pluginStore.getState().setEnabled(pluginId, true) },
        "Turn on",
      ),
      h("button", { type: "button", className: "chip small", onClick: () => void boardStore.getState().removeWidget(widget) }, "Remove"),
    ),
  );
}
