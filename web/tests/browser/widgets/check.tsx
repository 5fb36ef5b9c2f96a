// A page for the browser tests that shows the built-in widgets on their own,
// against the real app: the board's tiles laid out on the 12 × 6 grid, one
// kind's expanded view, the timer's settings page, the stats view, or tile
// headers at given widths, chosen by the query (?view=board |
// expanded&kind=<kind> | timer-settings | stats | headers&widths=<px,...>).
import "../../../src/platform";
import "../../../src/theme/styles.css";
import { ErrorBoundary, MENU_AREA_ATTRIBUTE, mountPage } from "../../../src/kit";
import { pluginStore, usePlugins } from "../../../src/plugins";
import { StopBag, startStep } from "../../../src/shared/stopBag";
import { startBoardPage, useBoard } from "../../../src/stores";
import { StatsView } from "../../../src/stats";
import type { WidgetDefinition } from "../../../src/widgets/definition";
import { notesWidget } from "../../../src/widgets/notes";
import { pluginWidgetDefinition } from "../../../src/widgets/plugin";
import { tasksWidget } from "../../../src/widgets/tasks";
import { timerWidget } from "../../../src/widgets/timer";
import { TimerSettingsPage } from "../../../src/widgets/timer/TimerSettingsPage";

const KINDS: Record<string, WidgetDefinition> = { tasks: tasksWidget, timer: timerWidget, notes: notesWidget };
const query = new URLSearchParams(location.search);
const view = query.get("view") ?? "board";

function Board() {
  const widgets = useBoard((s) => s.widgets);
  if (!widgets) return <p className="empty">Loading</p>;
  return (
    <div className="check-board" data-menu-area="">
      {widgets
        .filter((w) => w.page === 0 && KINDS[w.kind])
        .map((w) => {
          const def = KINDS[w.kind]!;
          return (
            <div
              key={w.id}
              className={`tile kind-${w.kind}`}
              data-kind={w.kind}
              style={{ gridColumn: `${w.col + 1} / span ${w.w}`, gridRow: `${w.row + 1} / span ${w.h}` }}
            >
              <ErrorBoundary label={def.title}>
                <def.Tile widget={w} open={() => undefined} />
              </ErrorBoundary>
            </div>
          );
        })}
    </div>
  );
}

function Expanded({ kind }: { kind: string }) {
  const widget = useBoard((s) => s.widgets?.find((w) => w.kind === kind));
  const def = KINDS[kind];
  if (!widget || !def) return <p className="empty">Loading</p>;
  return (
    <div className={`check-expanded kind-${kind}`} {...{ [MENU_AREA_ATTRIBUTE]: "" }}>
      <ErrorBoundary label={def.title}>
        <def.Expanded widget={widget} />
      </ErrorBoundary>
    </div>
  );
}

/** The timer tile at sizes that pick each layout (outer box = body + header + padding). */
function TimerSizes() {
  const widget = useBoard((s) => s.widgets?.find((w) => w.kind === "timer"));
  if (!widget) return <p className="empty">Loading</p>;
  const boxes = [
    { name: "strip", w: 230, h: 130 },
    { name: "row", w: 330, h: 210 },
    { name: "column", w: 150, h: 260 },
    { name: "mini", w: 130, h: 160 },
  ];
  return (
    <div className="check-sizes">
      {boxes.map((b) => (
        <div key={b.name} className="tile kind-timer" data-size={b.name} style={{ width: b.w, height: b.h }}>
          <timerWidget.Tile widget={widget} open={() => undefined} />
        </div>
      ))}
    </div>
  );
}

/**
 * The tasks tile and the first plug-in tile, each on a 12-column grid wide
 * enough that the tile, over the columns its widget spans, has a header of
 * each asked width (the header spans the tile inside its padding).
 */
function Headers() {
  const widgets = useBoard((s) => s.widgets);
  const plugins = usePlugins((s) => s.plugins);
  const widths = (query.get("widths") ?? "").split(",").map(Number);
  const tiles = [widgets?.find((w) => w.kind === "tasks"), widgets?.find((w) => w.kind === "plugin")];
  if (!plugins || tiles.some((w) => !w)) return <p className="empty">Loading</p>;
  return (
    <div className="check-headers">
      {tiles.map((w) => {
        const def = w!.kind === "plugin" ? pluginWidgetDefinition(w!) : KINDS[w!.kind]!;
        return widths.map((header) => {
          // tile = header + 2 × 15 px padding = w columns + (w − 1) gaps of 8 px
          const column = (header + 30 - (w!.w - 1) * 8) / w!.w;
          return (
            <div key={`${w!.kind}-${header}`} className="check-header-row" style={{ width: 12 * column + 11 * 8 }}>
              <div className={`tile kind-${w!.kind}`} data-kind={w!.kind} data-header={header} style={{ gridColumn: `1 / span ${w!.w}` }}>
                <def.Tile widget={w!} open={() => undefined} preview />
              </div>
            </div>
          );
        });
      })}
    </div>
  );
}

function Check() {
  return (
    <div className="check-stage" data-hues="kind">
      {view === "board" && <Board />}
      {view === "expanded" && <Expanded kind={query.get("kind") ?? "tasks"} />}
      {view === "timer-sizes" && <TimerSizes />}
      {view === "headers" && <Headers />}
      {view === "timer-settings" && (
        <div className="check-expanded">
          <TimerSettingsPage />
        </div>
      )}
      {view === "stats" && (
        <div className="check-expanded">
          <StatsView onBack={() => document.body.setAttribute("data-back", "1")} />
        </div>
      )}
    </div>
  );
}

// The timer's settings page wears the settings window's style sheet.
if (view === "timer-settings") void import("../../../src/settings/settings.css");

const style = document.createElement("style");
style.textContent = `
  html, body, #root { height: 100%; margin: 0; background: #000; }
  .check-stage { box-sizing: border-box; height: 100%; padding: 16px; }
  .check-board { display: grid; grid-template-columns: repeat(12, 1fr); grid-template-rows: repeat(6, 1fr);
    gap: var(--tile-gap); width: 960px; height: 560px; }
  .check-sizes { display: flex; align-items: flex-start; gap: 12px; }
  .check-headers { display: flex; flex-direction: column; gap: 8px; }
  .check-header-row { display: grid; grid-template-columns: repeat(12, 1fr); gap: var(--tile-gap); height: 84px; }
  .check-expanded { box-sizing: border-box; width: 960px; height: 560px; padding: 18px; border-radius: 28px;
    background: #0b0b0d; color: var(--text); overflow: auto; }
`;
document.head.appendChild(style);

mountPage(<Check />);
const bag = new StopBag();
void startBoardPage(bag).then(async () => {
  for (const def of Object.values(KINDS)) if (def.init) await startStep(bag, def.kind, () => def.init!());
  if (view === "headers") await pluginStore.getState().refresh();
  document.body.setAttribute("data-ready", "1");
});
