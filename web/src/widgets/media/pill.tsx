// The media pill claim: while the shown snapshot plays and a media widget is
// on the board, the source mark and the track text.
import type { BoardWidget } from "../../shared/types/board";
import { trackText } from "../../shared/mediaText";
import { useMedia } from "../../stores";
import type { PillClaim } from "../definition";
import { claimsPill, MEDIA_PILL_PRIORITY } from "./mediaView";
import { SourceMark } from "./parts";

export function useMediaPill(widgets: BoardWidget[]): PillClaim | null {
  const snapshot = useMedia((s) => s.snapshot);
  if (!snapshot || !claimsPill(snapshot, widgets)) return null;
  const text = trackText(snapshot);
  return {
    key: "media",
    priority: MEDIA_PILL_PRIORITY,
    node: (
      <span className="pill-media" title={text}>
        <SourceMark snapshot={snapshot} size={18} />
        <span className="pill-media-text">{text}</span>
      </span>
    ),
  };
}
