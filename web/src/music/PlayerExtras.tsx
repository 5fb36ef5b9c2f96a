// The player's extra buttons under the now-playing column: like, shuffle,
// repeat, mute and volume, the lyrics toggle and the output choice.
import { Check, Heart, MicVocal, Repeat, Repeat1, Shuffle, Speaker, Volume2, VolumeX } from "lucide-react";
import type { CSSProperties, MouseEvent } from "react";
import { IconButton, useContextMenu, type MenuEntry } from "../kit";
import { musicStore, useMusic } from "./musicStore";
import { playerStore, usePlayer, type Repeat as RepeatMode } from "./player";
import { lyricsToggle, useLyricsOpen } from "./lyricsToggle";

const REPEAT_LABELS: Record<RepeatMode, string> = {
  off: "Repeat: off",
  all: "Repeat: all",
  one: "Repeat: this song",
};

function DeviceButton() {
  const devices = usePlayer((s) => s.devices);
  const device = usePlayer((s) => s.device);
  const menu = useContextMenu((): MenuEntry[] =>
    (playerStore.getState().devices ?? [{ id: "", label: "System default" }]).map((d) => ({
      label: d.label,
      Icon: d.id === playerStore.getState().device ? Check : undefined,
      onSelect: () => void playerStore.getState().setDevice(d.id),
    })),
  );
  const open = async (event: MouseEvent<HTMLButtonElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    await playerStore.getState().listDevices();
    menu.onContextMenu({
      clientX: box.left,
      clientY: box.bottom + 4,
      preventDefault() {},
      stopPropagation() {},
    } as unknown as MouseEvent<HTMLElement>);
  };
  const current = devices?.find((d) => d.id === device && d.id !== "");
  return (
    <>
      <IconButton label="Play on…" className={current ? "on" : undefined} onClick={(e) => void open(e)}>
        <Speaker size={15} />
      </IconButton>
      {menu.menu}
    </>
  );
}

export function PlayerExtras() {
  const track = usePlayer((s) => s.track);
  const shuffle = usePlayer((s) => s.shuffle);
  const repeat = usePlayer((s) => s.repeat);
  const muted = usePlayer((s) => s.muted);
  const volume = usePlayer((s) => s.volume);
  const liked = useMusic((s) => !!track && !!s.favorites?.some((f) => f.videoId === track.videoId));
  const lyricsOpen = useLyricsOpen();
  const shown = muted ? 0 : volume;
  const player = playerStore.getState();
  return (
    <div className="music-extras">
      <div className="music-extras-buttons">
        <IconButton
          label={liked ? "Remove from liked" : "Like"}
          className={liked ? "on music-liked" : undefined}
          disabled={!track}
          onClick={() => track && void musicStore.getState().toggleFavorite(track)}
        >
          <Heart size={15} fill={liked ? "currentColor" : "none"} />
        </IconButton>
        <IconButton label={shuffle ? "Shuffle: on" : "Shuffle: off"} className={shuffle ? "on" : undefined} onClick={() => player.toggleShuffle()}>
          <Shuffle size={15} />
        </IconButton>
        <IconButton label={REPEAT_LABELS[repeat]} className={repeat !== "off" ? "on" : undefined} onClick={() => player.cycleRepeat()}>
          {repeat === "one" ? <Repeat1 size={15} /> : <Repeat size={15} />}
        </IconButton>
        <IconButton label={lyricsOpen ? "Hide lyrics" : "Lyrics"} className={lyricsOpen ? "on" : undefined} onClick={() => lyricsToggle.getState().toggle()}>
          <MicVocal size={15} />
        </IconButton>
        <DeviceButton />
      </div>
      <div className="music-volume">
        <IconButton label={muted ? "Unmute" : "Mute"} onClick={() => player.toggleMute()}>
          {muted || volume === 0 ? <VolumeX size={15} /> : <Volume2 size={15} />}
        </IconButton>
        <input
          type="range"
          min={0}
          max={1}
          step={0.01}
          value={shown}
          aria-label="Volume"
          style={{ "--fill": `${Math.round(shown * 100)}%` } as CSSProperties}
          onChange={(e) => player.setVolume(Number(e.target.value))}
        />
      </div>
    </div>
  );
}
