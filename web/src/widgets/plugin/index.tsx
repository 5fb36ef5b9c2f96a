// The board's widget kind `plugin`: a tile whose body is the placeholder of
// the plug-in's frame (the panel's kept-frames layer lays the frame over it),
// the expanded view, and the messages of a plug-in that is paused, off,
// blocked or gone.
import { Puzzle } from "lucide-react";
import { FrameHost, isKept, isUsable, pausedMessage, pluginStore, PluginMessage, PluginSlot, panelLink, usePlugins, type WidgetViewName } from "../../plugins";
import { boardStore } from "../../stores/board";
import type { BoardWidget } from "../../shared/types/board";
import type { InstalledPlugin } from "../../shared/types/plugins";
import type { ExpandedProps, TileProps, WidgetDefinition } from "../definition";
import { TileHeader } from "../tileHeader";

const usePlugin = (widget: BoardWidget) => usePlugins((s) => s.plugins?.find((p) => p.id === widget.pluginId));

const expandable = (plugin: InstalledPlugin | undefined) => !!plugin && isUsable(plugin) && plugin.manifest.widget.expanded === true;

/** The definition a plug-in widget is drawn with, from its plug-in's record. */
export function pluginWidgetDefinition(widget: BoardWidget): WidgetDefinition {
  const plugin = pluginStore.getState().plugins?.find((p) => p.id === widget.pluginId);
  return {
    kind: "plugin",
    title: plugin ? plugin.manifest.name : "Missing plugin",
    Icon: Puzzle,
    minSize: plugin?.manifest.widget.minSize ?? { w: 2, h: 2 },
    Tile: PluginTile,
    Expanded: PluginExpanded,
    expandable: expandable(plugin),
  };
}

function PluginTile({ widget, preview }: TileProps) {
  const plugin = usePlugin(widget);
  const usable = !!plugin && isUsable(plugin);
  const folder = plugin?.source.kind === "folder" ? plugin.source.path : null;
  return (
    <div className="plugin-tile">
      <TileHeader
        Icon={Puzzle}
        title={plugin?.manifest.name ?? "Plugin"}
        aside={
          folder !== null ? (
            <span className="badge dev" title={folder}>
              DEV
            </span>
          ) : undefined
        }
        noGo={!expandable(plugin)}
      />
      <div className="tile-fill" onClick={(event) => event.stopPropagation()}>
        {usable ? preview ? <div className="plugin-skeleton" /> : <PluginPlace plugin={plugin} widget={widget} view="tile" /> : <PluginOff widget={widget} />}
      </div>
    </div>
  );
}

function PluginExpanded({ widget }: ExpandedProps) {
  const plugin = usePlugin(widget);
  if (!plugin || !isUsable(plugin)) return <PluginOff widget={widget} />;
  return (
    <div className="plugin-expanded">
      {isKept(plugin) ? (
        <PluginPlace plugin={plugin} widget={widget} view="expanded" />
      ) : (
        <FrameHost plugin={plugin} widget={widget} view="expanded" onClose={() => panelLink().back()} />
      )}
    </div>
  );
}

/**
 * The place of a frame that lives in the kept-frames layer. A plug-in paused
 * by the power watcher has no frames there, so its place offers the way back:
 * "Resume" lifts the pause and the layer starts the frames again.
 */
function PluginPlace({ plugin, widget, view }: { plugin: InstalledPlugin; widget: BoardWidget; view: WidgetViewName }) {
  const paused = usePlugins((s) => !!s.paused[plugin.id]);
  if (paused) return <PluginMessage text={pausedMessage(plugin)} action="Resume" onAction={() => pluginStore.getState().resume(plugin.id)} />;
  return <PluginSlot widgetId={widget.id} view={view} />;
}

/** The message of a plug-in widget whose plug-in is gone, blocked or turned off. */
function PluginOff({ widget }: { widget: BoardWidget }) {
  const loaded = usePlugins((s) => s.plugins !== null);
  const plugin = usePlugin(widget);
  if (!loaded) return <div className="plugin-skeleton" />;
  const text = !plugin ? "This widget's plugin was removed" : plugin.blocked ? "Removed for safety" : `${plugin.manifest.name} is turned off`;
  return (
    <div className="plugin-message" title={plugin?.blocked ?? undefined}>
      <p>{text}</p>
      <div className="plugin-message-actions">
        {plugin && !plugin.blocked && (
          <button type="button" className="chip" onClick={() => void pluginStore.getState().setEnabled(plugin.id, true)}>
            Turn on
          </button>
        )}
        <button type="button" className="chip" onClick={() => void boardStore.getState().removeWidget(widget)}>
          Remove
        </button>
      </div>
    </div>
  );
}
