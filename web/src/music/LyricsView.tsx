// The lyrics view: the playing song's synced lines (the one being sung
// marked and kept in the middle; pressing a line seeks to it) or its plain
// lyrics.
import { useEffect, useRef } from "react";
import { useMedia } from "../stores/media";
import { useCurrentLine, useLyrics } from "./lyrics";
import { playerStore, usePlayer } from "./player";

function Credit() {
  return <p className="music-lyrics-credit">Lyrics from LRCLIB</p>;
}

function SyncedLines({ lines }: { lines: { atMs: number; text: string }[] }) {
  const snapshot = useMedia((s) => s.player);
  const current = useCurrentLine(lines, snapshot);
  const list = useRef<HTMLOListElement>(null);
  useEffect(() => {
    // Only the lyrics' own scroller moves (scrollIntoView would move the panel too).
    const scroller = list.current?.closest<HTMLElement>(".music-scroll");
    const active = list.current?.querySelector<HTMLElement>(".music-line.active");
    if (!scroller || !active || typeof scroller.scrollTo !== "function") return;
    const top = active.offsetTop - (scroller.clientHeight - active.offsetHeight) / 2;
    scroller.scrollTo({ top: Math.max(0, top), behavior: "smooth" });
  }, [current]);
  return (
    <ol className="music-lines" ref={list}>
      {lines.map((line, i) => (
        <li key={i}>
          <button
            type="button"
            className={"music-line" + (i === current ? " active" : i < current ? " past" : "")}
            aria-current={i === current ? "true" : undefined}
            onClick={() => playerStore.getState().seek(line.atMs)}
          >
            {line.text === "" ? "♪" : line.text}
          </button>
        </li>
      ))}
    </ol>
  );
}

export function LyricsView() {
  const track = usePlayer((s) => s.track);
  const entry = useLyrics(track);
  let body;
  if (!track || !entry) body = <p className="music-empty">Play a song to see its lyrics.</p>;
  else if (entry.state === "loading") body = <p className="music-empty">Looking for lyrics…</p>;
  else if (entry.state === "failed") body = <p className="music-empty">{entry.error}</p>;
  else {
    const lyrics = entry.lyrics;
    if (lyrics && lyrics.synced.length > 0) body = <SyncedLines lines={lyrics.synced} />;
    else if (lyrics && lyrics.plain)
      body = (
        <div className="music-plain">
          {lyrics.plain.split("\n").map((line, i) => (
            <p key={i}>{line.trim() === "" ? "\u00a0" : line}</p>
          ))}
        </div>
      );
    else if (lyrics && lyrics.instrumental) body = <p className="music-empty">Instrumental</p>;
    else body = <p className="music-empty">No lyrics found for this song.</p>;
  }
  return (
    <section className="music-lyrics" aria-label="Lyrics">
      <h3 className="music-heading">Lyrics</h3>
      <div className="music-scroll scroll">
        {body}
        <Credit />
      </div>
    </section>
  );
}
