// The media widget's expanded view: the now-playing column and, with the
// music player installed, its extras and the browse or lyrics panel beside it.
import { openSettings } from "../../ipc";
import { Browse, LyricsView, PlayerExtras, useLyricsOpen, useMusic } from "../../music";
import { useMedia } from "../../stores";
import type { ExpandedProps } from "../definition";
import { Art, Controls, EmptyState, ErrorLine, Progress, SourceMark, useShownMedia } from "./parts";

/** Art size of the column while the panel has no music player of its own. */
const ART_ALONE = 196;
/** Art size of the column beside the music player's browse panel. */
const ART_WITH_MUSIC = 148;

function PlayFromYtMusic() {
  return (
    <button type="button" className="chip small media-yt" onClick={() => void openSettings("media")}>
      Play from YT Music…
    </button>
  );
}

export function MediaExpanded(_: ExpandedProps) {
  const { snapshot, capable: playing } = useShownMedia();
  const installed = useMusic((s) => !!s.status?.installed);
  const playerShown = useMedia((s) => s.player !== null && s.snapshot === s.player);
  const lyricsOpen = useLyricsOpen();
  return (
    <div className={"media-expanded" + (installed ? " with-music" : "")}>
      {playing ? (
        <div className="media-now">
          <Art snapshot={playing} size={installed ? ART_WITH_MUSIC : ART_ALONE} className="large" />
          <div className="media-now-info">
            {playing.app && (
              <div className="media-app">
                <SourceMark snapshot={playing} size={14} />
                <span>{playing.app}</span>
              </div>
            )}
            <div className="media-title large">{playing.title || "Unknown track"}</div>
            {playing.artist && <div className="media-artist">{playing.artist}</div>}
            {playing.album && <div className="media-album">{playing.album}</div>}
            <Progress snapshot={playing} />
            <Controls snapshot={playing} big />
            {playerShown && <PlayerExtras />}
            <ErrorLine />
            {!installed && <PlayFromYtMusic />}
          </div>
        </div>
      ) : (
        <div className="media-now empty">
          <EmptyState snapshot={snapshot} large />
          <ErrorLine />
          {!installed && <PlayFromYtMusic />}
        </div>
      )}
      {installed && (lyricsOpen && playerShown ? <LyricsView /> : <Browse />)}
    </div>
  );
}
