// The tile of a widget whose built-in plug-in is turned off, and the tile of a
// kind whose widget is not available in this page.
import type { ComponentType } from "react";
import { boardStore } from "../stores/board";
import { pluginStore, usePlugins } from "../plugins";
import type { BoardWidget } from "../shared/types/board";
import type { IconProps } from "../widgets/definition";

export function TurnedOff({ widget, pluginId }: { widget: BoardWidget; pluginId: string }) {
  const name = usePlugins((s) => s.plugins?.find((p) => p.id === pluginId)?.manifest.name) ?? "This widget";
  return (
    <div className="turned-off">
      <p>{name} is turned off</p>
      <div className="turned-off-actions">
        <button type="button" className="chip small primary" onClick={() => void pluginStore.getState().setEnabled(pluginId, true)}>
          Turn on
        </button>
        <button type="button" className="chip small" onClick={() => void boardStore.getState().removeWidget(widget)}>
          Remove
        </button>
      </div>
    </div>
  );
}

export function Unavailable({ title, Icon }: { widget: BoardWidget; title: string; Icon: ComponentType<IconProps> }) {
  return (
    <div className="unavailable">
      <div className="tile-header">
        <Icon size={13} className="tile-header-icon" />
        <span>{title}</span>
      </div>
      <p className="muted">Not available here yet.</p>
    </div>
  );
}
