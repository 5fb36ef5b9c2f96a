// The media widget's expanded view: the now-playing column.
import { openSettings } from "../../ipc";
import type { ExpandedProps } from "../definition";
import { Art, Controls, EmptyState, ErrorLine, Progress, SourceMark, useShownMedia } from "./parts";

/** Art size of the column while the panel has no music player of its own. */
const ART_ALONE = 196;

function PlayFromYtMusic() {
  return (
    <button type="button" className="chip small media-yt" onClick={() => void openSettings("media")}>
      Play from YT Music…
    </button>
  );
}

export function MediaExpanded(_: ExpandedProps) {
  const { snapshot, capable: playing } = useShownMedia();
  return (
    <div className="media-expanded">
      {playing ? (
        <div className="media-now">
          <Art snapshot={playing} size={ART_ALONE} className="large" />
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
