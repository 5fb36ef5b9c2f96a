// The header line inside a tile: the kind's icon, the title, an optional aside
// (plain text or content of its own) and a go arrow that hints the tile opens.
import { ChevronRight } from "lucide-react";
import type { ComponentType, ReactNode } from "react";
import type { IconProps } from "./definition";

export interface TileHeaderProps {
  Icon: ComponentType<IconProps>;
  title: string;
  aside?: ReactNode;
  /** Leaves out the go arrow. */
  noGo?: boolean;
}

export function TileHeader({ Icon, title, aside, noGo }: TileHeaderProps) {
  return (
    <div className="tile-header">
      <span className="tile-header-icon" aria-hidden="true">
        <Icon size={13} strokeWidth={2.4} />
      </span>
      <span className="tile-header-title">{title}</span>
      <span className="tile-header-aside">
        {typeof aside === "string" || typeof aside === "number" ? <span className="tile-header-text">{aside}</span> : aside}
      </span>
      {!noGo && (
        <span className="tile-header-go" aria-hidden="true">
          <ChevronRight size={13} strokeWidth={2.4} />
        </span>
      )}
    </div>
  );
}
