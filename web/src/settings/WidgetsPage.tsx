// Your widgets: a map of the board, every widget with its place, and cards
// that add a widget.
import { Plus, Puzzle, Trash2, Undo2 } from "lucide-react";
import { useState, type ComponentType, type CSSProperties } from "react";
import { shellApi } from "../ipc";
import { ConfirmButton } from "../kit";
import { usePlugins } from "../plugins";
import { boardStore, occupiesCells, useBoard } from "../stores";
import type { BoardWidget, WidgetKind } from "../shared/types/board";
import type { InstalledPlugin } from "../shared/types/plugins";
import { BUILTIN_PLUGIN_OF, definitionFor, widgetRegistry, type IconProps } from "../widgets";
import { Group, Note, Page, Row } from "./blocks";
import { chosenBoardPage, type Route } from "./routes";
import { addDescription, pageCount, placeText, removeConfirmText } from "./widgetList";

interface Known {
  widget: BoardWidget;
  title: string;
  Icon: ComponentType<IconProps>;
}

/** Runs a board action; the panel peeks to show the result when it worked. */
async function boardAction(work: () => Promise<void>): Promise<void> {
  await work();
  if (boardStore.getState().error === null) await shellApi.peek().catch(() => undefined);
}

function describe(
  widget: BoardWidget,
  disabled: ReturnType<typeof boardStore.getState>["disabledKinds"],
  plugins: InstalledPlugin[] | null,
): Known | null {
  const definition = definitionFor(widget, disabled);
  if (!definition) return null;
  if (widget.kind === "plugin") {
    const name = plugins?.find((p) => p.id === widget.pluginId)?.manifest.name;
    return { widget, title: name ?? definition.title, Icon: definition.Icon };
  }
  return { widget, title: definition.title, Icon: definition.Icon };
}

function BoardMap({ known, widgets, pages, hovered }: { known: Known[]; widgets: BoardWidget[]; pages: number; hovered: string | null }) {
  if (widgets.length === 0) return <div className="board-map empty">Your board is empty</div>;
  return (
    <div className="board-maps">
      {Array.from({ length: pages }, (_, page) => (
        <div key={page} className="board-map-page">
          {pages > 1 && <div className="board-map-label">Page {page + 1}</div>}
          <div className="board-map" aria-label={pages > 1 ? `Page ${page + 1}` : "Your board"}>
            {widgets
              .filter((w) => w.page === page && occupiesCells(w))
              .map((w) => {
                const k = known.find((x) => x.widget.id === w.id);
                const Icon = k?.Icon ?? Puzzle;
                return (
                  <div
                    key={w.id}
                    className={["board-map-cell", `kind-${w.kind}`, hovered === w.id ? "hovered" : ""].filter(Boolean).join(" ")}
                    style={{ gridColumn: `${w.col + 1} / span ${w.w}`, gridRow: `${w.row + 1} / span ${w.h}` } as CSSProperties}
                  >
                    <Icon size={14} />
                    <span>{k?.title ?? "Unknown"}</span>
                  </div>
                );
              })}
          </div>
        </div>
      ))}
    </div>
  );
}

function AddCard({ title, desc, Icon, onAdd }: { title: string; desc?: string; Icon: ComponentType<IconProps>; onAdd: () => void }) {
  return (
    <button type="button" className="add-card" onClick={onAdd} aria-label={`Add ${title}`}>
      <span className="add-card-icon">
        <Icon size={18} />
      </span>
      <span className="add-card-text">
        <strong>{title}</strong>
        {desc && <span className="muted">{desc}</span>}
      </span>
      <Plus size={16} className="add-card-plus" aria-hidden />
    </button>
  );
}

export function WidgetsPage({ route }: { route: Route }) {
  const widgets = useBoard((s) => s.widgets);
  const error = useBoard((s) => s.error);
  const disabled = useBoard((s) => s.disabledKinds);
  const plugins = usePlugins((s) => s.plugins);
  const [hovered, setHovered] = useState<string | null>(null);
  const chosen = chosenBoardPage(route);

  const list = widgets ?? [];
  const pages = pageCount(list);
  const known = list.map((w) => describe(w, disabled, plugins)).filter((k): k is Known => k !== null);
  const builtinDescription = (kind: string) =>
    plugins?.find((p) => p.id === BUILTIN_PLUGIN_OF[kind as keyof typeof BUILTIN_PLUGIN_OF])?.manifest.description;
  const extra = (plugins ?? []).filter((p) => p.enabled && p.source.kind !== "bundled");
  const add = (kind: WidgetKind, pluginId: string | null) =>
    void boardAction(() => boardStore.getState().addWidget(kind, pluginId, chosen));

  return (
    <Page title="Your widgets" desc="What's on your board, and what you can add.">
      {error !== null && <Note tone="error">{error}</Note>}
      <Group
        title="On your board"
        desc="To move or resize widgets, move them between pages, or pin one over your apps, open the tobri and choose Edit layout."
      >
        <div className="group-body">
          <BoardMap known={known} widgets={list} pages={pages} hovered={hovered} />
        </div>
        {known.map(({ widget, title, Icon }) => {
          const confirm = removeConfirmText(widget.kind);
          return (
            <Row
              key={widget.id}
              className="widget-row"
              icon={<Icon size={16} />}
              title={title}
              desc={placeText(widget, pages)}
              onPointerEnter={() => setHovered(widget.id)}
              onPointerLeave={() => setHovered((h) => (h === widget.id ? null : h))}
            >
              {widget.pin && (
                <button
                  type="button"
                  className="icon-btn"
                  title="Bring back into the tobri"
                  aria-label={`Bring ${title} back into the tobri`}
                  onClick={() => void boardAction(() => boardStore.getState().unpin(widget))}
                >
                  <Undo2 size={15} />
                </button>
              )}
              <ConfirmButton
                label={`Remove ${title}`}
                armedLabel={confirm ?? `Remove ${title}`}
                immediate={confirm === null}
                icon={<Trash2 size={15} />}
                action={() => void boardAction(() => boardStore.getState().removeWidget(widget))}
              />
            </Row>
          );
        })}
      </Group>
      <Group title="Add a widget" desc={addDescription(chosen, pages)}>
        <div className="group-body add-grid">
          {widgetRegistry
            .filter((d) => !disabled.has(d.kind as never))
            .map((d) => (
              <AddCard key={d.kind} title={d.title} desc={builtinDescription(d.kind)} Icon={d.Icon} onAdd={() => add(d.kind as WidgetKind, null)} />
            ))}
          {extra.map((p) => (
            <AddCard key={p.id} title={p.manifest.name} desc={p.manifest.description} Icon={Puzzle} onAdd={() => add("plugin", p.id)} />
          ))}
        </div>
      </Group>
    </Page>
  );
}
