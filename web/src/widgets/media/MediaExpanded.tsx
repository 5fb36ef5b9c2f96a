// The media widget's expanded view: the now-playing column and, with the
// music player installed, its extras and the browse or lyrics panel beside it.
import { openSettings } from "../../ipc";
import { Browse, LyricsView, PlayerExtras, useLyricsOpen, useMusic } from "../../music";
import { useMedia } from "../../stores";
import type { MediaSnapshot } from "../../shared/types/media";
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

function NowPlayingText({ snapshot }: { snapshot: MediaSnapshot }) {
  return (
    <>
      {snapshot.app && (
        <div className="media-app">
          <SourceMark snapshot={snapshot} size={14} />
          <span>{snapshot.app}</span>
        </div>
      )}
      <div className="media-title large">{snapshot.title || "Unknown track"}</div>
      {snapshot.artist && <div className="media-artist">{snapshot.artist}</div>}
      {snapshot.album && <div className="media-album">{snapshot.album}</div>}
    </>
  );
}

export function MediaExpanded(_: ExpandedProps) {
  const { snapshot, capable: playing } = useShownMedia();
  const installed = useMusic((s) => !!s.status?.installed);
  const playerShown = useMedia((s) => s.player !== null && s.snapshot === s.player);
  const lyricsOpen = useLyricsOpen();
  if (!installed) {
    return (
      <div className="media-expanded">
        {playing ? (
          <div className="media-now">
            <Art snapshot={playing} size={ART_ALONE} className="large" />
            <div className="media-now-info">
              <NowPlayingText snapshot={playing} />
              <Progress snapshot={playing} />
              <Controls snapshot={playing} big />
              {playerShown && <PlayerExtras />}
              <ErrorLine />
              <PlayFromYtMusic />
            </div>
          </div>
        ) : (
          <div className="media-now empty">
            <EmptyState snapshot={snapshot} large />
            <ErrorLine />
            <PlayFromYtMusic />
          </div>
        )}
      </div>
    );
  }
  // Beside the music player's panel the column is narrow: the art with the
  // song, its progress and controls to its right, the player's extras below.
  return (
    <div className="media-expanded with-music">
      {playing ? (
        <div className="media-now">
          <div className="media-now-top">
            <Art snapshot={playing} size={ART_WITH_MUSIC} className="large" />
            <div className="media-now-info">
              <NowPlayingText snapshot={playing} />
              <Progress snapshot={playing} />
              <Controls snapshot={playing} big />
            </div>
          </div>
          {playerShown && <PlayerExtras />}
          <ErrorLine />
        </div>
      ) : (
        <div className="media-now empty">
          <EmptyState snapshot={snapshot} large />
          <ErrorLine />
        </div>
      )}
      {lyricsOpen && playerShown ? <LyricsView /> : <Browse />}
    </div>
  );
}
