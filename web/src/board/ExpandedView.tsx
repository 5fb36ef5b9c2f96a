// The expanded view of one widget: a header with back, the kind's icon and
// title and, for a built-in kind with a settings section, its settings button.
import { ArrowLeft, Settings } from "lucide-react";
import { ErrorBoundary, IconButton } from "../kit";
import { openSettings } from "../ipc";
import { useBoard } from "../stores/board";
import type { BoardWidget } from "../shared/types/board";
import { definitionFor } from "../widgets";

export function ExpandedView({ widget, back }: { widget: BoardWidget; back(): void }) {
  const disabledKinds = useBoard((s) => s.disabledKinds);
  const definition = definitionFor(widget, disabledKinds);
  if (!definition) return null;
  const { Icon, title, Expanded, Settings: section } = definition;
  return (
    <div className={`expanded kind-${widget.kind}`}>
      <div className="expanded-header">
        <IconButton label="Back to widgets (Esc)" onClick={back}>
          <ArrowLeft size={15} />
        </IconButton>
        <Icon size={14} />
        <span className="expanded-title">{title}</span>
        {widget.kind !== "plugin" && section && (
          <IconButton label={`${title} settings`} className="expanded-settings" onClick={() => void openSettings(widget.kind)}>
            <Settings size={14} />
          </IconButton>
        )}
      </div>
      <div className="expanded-body">
        <ErrorBoundary label={title}>
          <Expanded widget={widget} />
        </ErrorBoundary>
      </div>
    </div>
  );
}
