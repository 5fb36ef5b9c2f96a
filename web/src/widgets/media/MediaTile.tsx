// The media tile in four layouts chosen by the body's size: strip, compact,
// stack and row.
import { Disc3 } from "lucide-react";
import { useRef } from "react";
import { useElementSize } from "../../kit";
import type { TileProps } from "../definition";
import { TileHeader } from "../tileHeader";
import { tileLayout } from "./mediaView";
import { AlbumTint, Art, Controls, EmptyState, ErrorLine, Progress, useShownMedia } from "./parts";

export function MediaTile(_: TileProps) {
  const body = useRef<HTMLDivElement>(null);
  const { width, height } = useElementSize(body);
  const { snapshot, capable: playing } = useShownMedia();
  const g = tileLayout(width, height, playing !== null);
  // The header sits above the measured body; it is left out only where the
  // layout says so, once the size is known.
  const header = g === null || g.header;

  return (
    <>
      {playing && <AlbumTint snapshot={playing} />}
      {header && <TileHeader Icon={Disc3} title="Now playing" aside={g?.headerApp && snapshot?.app ? snapshot.app : undefined} />}
      <div className={`tile-body media-body layout-${g?.layout ?? "none"}`} ref={body} data-status={snapshot?.status ?? "none"}>
        {g &&
          (playing ? (
            g.layout === "compact" ? (
              <>
                <Art snapshot={playing} size={g.art} />
                <Controls snapshot={playing} reduced />
              </>
            ) : (
              <>
                <Art snapshot={playing} size={g.art} />
                <div className="media-info">
                  {g.title && (
                    <div className="media-title" title={playing.title || "Unknown track"}>
                      {playing.title || "Unknown track"}
                    </div>
                  )}
                  {g.artist && playing.artist && (
                    <div className="media-artist" title={playing.artist}>
                      {playing.artist}
                    </div>
                  )}
                  {g.progress && <Progress snapshot={playing} />}
                  <Controls snapshot={playing} reduced={!g.fullControls} />
                  <ErrorLine />
                </div>
              </>
            )
          ) : (
            <>
              <EmptyState snapshot={snapshot} />
              <ErrorLine />
            </>
          ))}
      </div>
    </>
  );
}
