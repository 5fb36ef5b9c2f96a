// One song in the browse list: thumbnail, title, artist and length, and its
// actions (play next, like, remove from recently played).
import { Heart, ListPlus, Loader2, Music, X } from "lucide-react";
import type { KeyboardEvent, MouseEvent } from "react";
import { IconButton } from "../kit";
import { formatMediaTime } from "../shared/mediaText";
import type { MusicTrack } from "./api";
import { musicStore, useMusic } from "./musicStore";
import { playerStore, usePlayer } from "./player";

export function songLine(song: MusicTrack): string {
  const length = song.durationMs && song.durationMs > 0 ? formatMediaTime(song.durationMs) : null;
  return [song.artist, length].filter(Boolean).join(" · ");
}

export function Thumb({ url, size = 30 }: { url: string | null; size?: number }) {
  if (url) return <img className="music-thumb" src={url} alt="" width={size} height={size} loading="lazy" draggable={false} />;
  return (
    <span className="music-thumb placeholder" style={{ width: size, height: size }} aria-hidden="true">
      <Music size={Math.round(size * 0.5)} />
    </span>
  );
}

const stop = (event: MouseEvent) => event.stopPropagation();

export function SongRow({ song, list, at, onForget }: { song: MusicTrack; list?: MusicTrack[]; at?: number; onForget?: () => void }) {
  const current = usePlayer((s) => s.track?.videoId === song.videoId);
  const loading = usePlayer((s) => s.loading === song.videoId);
  const liked = useMusic((s) => !!s.favorites?.some((f) => f.videoId === song.videoId));
  const play = () => void playerStore.getState().play(song, list, at);
  const onKey = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      play();
    }
  };
  return (
    <li
      className={"music-row" + (current ? " current" : "")}
      role="button"
      tabIndex={0}
      aria-current={current ? "true" : undefined}
      onClick={play}
      onKeyDown={onKey}
    >
      <Thumb url={song.artUrl} />
      <span className="music-row-text">
        <span className="music-row-title">{song.title}</span>
        <span className="music-row-sub">{songLine(song)}</span>
      </span>
      {loading && <Loader2 size={14} className="music-spin" aria-label="Loading" />}
      <span className="music-row-actions" onClick={stop}>
        {!current && (
          <IconButton label="Play next" onClick={() => playerStore.getState().playNext(song)}>
            <ListPlus size={14} />
          </IconButton>
        )}
        <IconButton
          label={liked ? "Remove from liked" : "Like"}
          className={liked ? "music-liked" : undefined}
          onClick={() => void musicStore.getState().toggleFavorite(song)}
        >
          <Heart size={14} fill={liked ? "currentColor" : "none"} />
        </IconButton>
        {onForget && (
          <IconButton label="Remove from recently played" onClick={onForget}>
            <X size={14} />
          </IconButton>
        )}
      </span>
    </li>
  );
}
