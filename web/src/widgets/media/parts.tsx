// The media widget's pieces shared by the tile, the expanded view and the
// pill: art, source mark, album tint, controls, progress, empty state.
import { Music, Pause, Play, SkipBack, SkipForward } from "lucide-react";
import { useEffect, useState, type MouseEvent } from "react";
import { IconButton } from "../../kit";
import { mediaStore, useMedia } from "../../stores";
import { formatMediaTime, mediaPositionMs, nextPositionTickMs } from "../../shared/mediaText";
import type { MediaSnapshot } from "../../shared/types/media";
import { controlButtons, emptyText, isPlayingCapable, logoSite } from "./mediaView";
import { SiteLogo } from "./siteLogos";

/** The art image of a key (read on first need): a data URL, null when it cannot be read, undefined while unknown. */
export function useArt(key: string | null | undefined): string | null | undefined {
  const image = useMedia((s) => (key ? s.art[key] : null));
  useEffect(() => {
    if (key) void mediaStore.getState().loadArt(key);
  }, [key]);
  return key ? image : null;
}

function useAppIcon(appId: string | null | undefined): string | null | undefined {
  const image = useMedia((s) => (appId ? s.icons[appId] : null));
  useEffect(() => {
    if (appId) void mediaStore.getState().loadIcon(appId);
  }, [appId]);
  return appId ? image : null;
}

export function Art({ snapshot, size, className }: { snapshot: MediaSnapshot; size: number; className?: string }) {
  const image = useArt(snapshot.artKey);
  const style = { width: size, height: size };
  const classes = "media-art" + (className ? " " + className : "");
  if (image) return <img className={classes} src={image} alt="" style={style} draggable={false} />;
  return (
    <div className={classes + " placeholder"} style={style} aria-hidden="true">
      <Music size={Math.round(size * 0.4)} />
    </div>
  );
}

/** A site logo, else the app's icon, else a placeholder. */
export function SourceMark({ snapshot, size }: { snapshot: MediaSnapshot; size: number }) {
  const site = logoSite(snapshot.site);
  const icon = useAppIcon(site ? null : snapshot.appId);
  if (site) return <SiteLogo site={site} size={size} />;
  if (icon) return <img className="media-source-icon" src={icon} alt="" width={size} height={size} draggable={false} />;
  return (
    <span className="media-source-icon placeholder" style={{ width: size, height: size }} aria-hidden="true">
      <Music size={Math.round(size * 0.6)} />
    </span>
  );
}

const averageColours = new Map<string, string | null>();

/** The average colour of an image (drawn into a 1 × 1 canvas) as "r, g, b"; null when unreadable. */
function useAverageColour(image: string | null | undefined): string | null {
  const [colour, setColour] = useState<string | null>(() => (image ? (averageColours.get(image) ?? null) : null));
  useEffect(() => {
    if (!image) return setColour(null);
    if (averageColours.has(image)) return setColour(averageColours.get(image)!);
    let live = true;
    const img = new Image();
    img.onload = () => {
      let value: string | null = null;
      try {
        const canvas = document.createElement("canvas");
        canvas.width = 1;
        canvas.height = 1;
        const context = canvas.getContext("2d");
        if (context) {
          context.drawImage(img, 0, 0, 1, 1);
          const [r, g, b] = context.getImageData(0, 0, 1, 1).data;
          value = `${r}, ${g}, ${b}`;
        }
      } catch {
        value = null;
      }
      averageColours.set(image, value);
      if (live) setColour(value);
    };
    img.onerror = () => {
      averageColours.set(image, null);
      if (live) setColour(null);
    };
    // The player's art is an address on another origin: read it with CORS so
    // that the canvas stays readable (a host without CORS leaves no tint).
    if (/^https?:/i.test(image)) img.crossOrigin = "anonymous";
    img.src = image;
    return () => {
      live = false;
    };
  }, [image]);
  return colour;
}

/** The two-layer background behind a playing-capable tile, from the art's average colour. */
export function tintBackground(rgb: string): string {
  return (
    `radial-gradient(circle at 20% 50%, rgba(${rgb}, 0.55), transparent 70%), ` +
    `linear-gradient(135deg, rgba(${rgb}, 0.3), #0b0b0d)`
  );
}

export function AlbumTint({ snapshot }: { snapshot: MediaSnapshot }) {
  const colour = useAverageColour(useArt(snapshot.artKey));
  if (!colour) return null;
  return <div className="album-tint" style={{ background: tintBackground(colour) }} aria-hidden="true" />;
}

const stop = (event: MouseEvent) => event.stopPropagation();

/** Previous, play/pause and next; `reduced` shows play/pause only. */
export function Controls({ snapshot, big, reduced }: { snapshot: MediaSnapshot; big?: boolean; reduced?: boolean }) {
  const size = big ? 18 : 15;
  const [previous, playPause, next] = controlButtons(snapshot);
  const run = (action: "previous" | "playPause" | "next") => () => void mediaStore.getState().control(action);
  return (
    <div className={"media-controls" + (big ? " big" : "")} onClick={stop} onPointerDown={stop}>
      {!reduced && (
        <IconButton label={previous!.label} disabled={!previous!.enabled} onClick={run("previous")}>
          <SkipBack size={size} fill="currentColor" />
        </IconButton>
      )}
      <IconButton label={playPause!.label} className="solid media-play" disabled={!playPause!.enabled} onClick={run("playPause")}>
        {playPause!.label === "Pause" ? <Pause size={size} fill="currentColor" /> : <Play size={size} fill="currentColor" />}
      </IconButton>
      {!reduced && (
        <IconButton label={next!.label} disabled={!next!.enabled} onClick={run("next")}>
          <SkipForward size={size} fill="currentColor" />
        </IconButton>
      )}
    </div>
  );
}

/** The position now, ticking each whole second while it plays. */
export function useLivePosition(snapshot: MediaSnapshot | null): number | null {
  const [now, setNow] = useState(() => Date.now());
  const position = snapshot ? mediaPositionMs(snapshot, now) : null;
  const playing = snapshot?.status === "playing";
  useEffect(() => {
    if (position === null || !playing) return;
    const timer = setTimeout(() => setNow(Date.now()), nextPositionTickMs(position));
    return () => clearTimeout(timer);
  }, [position, playing]);
  useEffect(() => setNow(Date.now()), [snapshot]);
  return position;
}

export function Progress({ snapshot }: { snapshot: MediaSnapshot }) {
  const position = useLivePosition(snapshot);
  const duration = snapshot.durationMs;
  if (position === null || duration === null || duration <= 0) return null;
  return (
    <div className="media-progress">
      <div
        className="media-bar"
        role="progressbar"
        aria-label="Playback position"
        aria-valuemin={0}
        aria-valuemax={duration}
        aria-valuenow={Math.round(position)}
      >
        <div className="media-bar-fill" style={{ width: `${(position / duration) * 100}%` }} />
      </div>
      <div className="media-times">
        <span>{formatMediaTime(position)}</span>
        <span>{formatMediaTime(duration)}</span>
      </div>
    </div>
  );
}

export function EmptyState({ snapshot, large }: { snapshot: MediaSnapshot | null; large?: boolean }) {
  const text = emptyText(snapshot);
  return (
    <div className={"media-empty" + (large ? " large" : "")}>
      <span className="media-empty-icon" aria-hidden="true">
        <Music size={large ? 28 : 18} />
      </span>
      <span className="media-empty-text">{text}</span>
      {large && text === "Nothing playing" && (
        <span className="media-empty-hint">Play something in Spotify, a browser or any media app.</span>
      )}
    </div>
  );
}

export function ErrorLine() {
  const error = useMedia((s) => s.error);
  return error ? (
    <p className="media-error" role="alert">
      {error}
    </p>
  ) : null;
}

/** The snapshot shown, and the same when it can be shown and controlled (else null). */
export function useShownMedia(): { snapshot: MediaSnapshot | null; capable: MediaSnapshot | null } {
  const snapshot = useMedia((s) => s.snapshot);
  return { snapshot, capable: isPlayingCapable(snapshot) ? snapshot : null };
}
