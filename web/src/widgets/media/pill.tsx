// The media pill claim: while the shown snapshot plays and a media widget is
// on the board, the source mark and the track text — or, for the panel's own
// player with lyrics on the tobri, the line being sung.
import { useMemo } from "react";
import type { BoardWidget } from "../../shared/types/board";
import { trackText } from "../../shared/mediaText";
import type { MediaSnapshot } from "../../shared/types/media";
import { PLAYER_APP, useCurrentLine, useLyrics, useMusic, usePlayer, type LyricLine } from "../../music";
import { useMedia } from "../../stores";
import type { PillClaim } from "../definition";
import { claimsPill, MEDIA_PILL_PRIORITY } from "./mediaView";
import { SourceMark } from "./parts";

/** The font the lyrics pill measures its lines with. */
export const LYRICS_PILL_FONT = "500 12.5px 'Segoe UI Variable Text', 'Segoe UI Variable', 'Segoe UI', system-ui, sans-serif";

/** The pill width the lyrics ask for, from the width of their widest line. */
export function lyricsPillWidth(widestLinePx: number): number {
  return Math.max(260, Math.ceil(widestLinePx) + 97);
}

let measureContext: CanvasRenderingContext2D | null | undefined;

function widestLine(lines: LyricLine[]): number {
  if (measureContext === undefined) {
    try {
      measureContext = document.createElement("canvas").getContext("2d");
    } catch {
      measureContext = null;
    }
  }
  if (!measureContext) return 0;
  measureContext.font = LYRICS_PILL_FONT;
  let widest = measureContext.measureText("♪").width;
  for (const line of lines) widest = Math.max(widest, measureContext.measureText(line.text).width);
  return widest;
}

function LyricsLine({ snapshot, lines }: { snapshot: MediaSnapshot; lines: LyricLine[] }) {
  const index = useCurrentLine(lines, snapshot);
  const text = index >= 0 && lines[index].text !== "" ? lines[index].text : "♪";
  return (
    <span className="pill-media pill-lyrics" title={text}>
      <SourceMark snapshot={snapshot} size={18} />
      <span className="pill-media-text" aria-live="off">
        {text}
      </span>
    </span>
  );
}

export function useMediaPill(widgets: BoardWidget[]): PillClaim | null {
  const snapshot = useMedia((s) => s.snapshot);
  const tobriLyrics = useMusic((s) => s.tobriLyrics);
  const track = usePlayer((s) => s.track);
  const claimed = !!snapshot && claimsPill(snapshot, widgets);
  const wantLyrics = claimed && tobriLyrics && snapshot!.app === PLAYER_APP && track !== null;
  const entry = useLyrics(wantLyrics ? track : null);
  const lines = entry?.state === "done" && entry.lyrics && entry.lyrics.synced.length > 0 ? entry.lyrics.synced : null;
  const width = useMemo(() => (lines ? lyricsPillWidth(widestLine(lines)) : null), [lines]);

  if (!claimed) return null;
  if (lines) {
    return {
      key: "media",
      priority: MEDIA_PILL_PRIORITY,
      node: <LyricsLine snapshot={snapshot!} lines={lines} />,
      width: width ?? undefined,
    };
  }
  const text = trackText(snapshot!);
  return {
    key: "media",
    priority: MEDIA_PILL_PRIORITY,
    node: (
      <span className="pill-media" title={text}>
        <SourceMark snapshot={snapshot!} size={18} />
        <span className="pill-media-text">{text}</span>
      </span>
    ),
  };
}
