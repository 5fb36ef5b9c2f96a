// The in-panel music player: the music commands, the library store, the
// player and the lyrics.
export * from "./api";
export { musicStore, useMusic, createMusicStore, isLink, SUGGEST_DELAY_MS, type MusicView, type MusicState } from "./musicStore";
export { playerStore, usePlayer, createPlayer, PLAYER_APP, type PlayerState, type Repeat, type OutputDevice } from "./player";
export { lyricsStore, useLyrics, useCurrentLine, currentLineIndex, livePositionMs, type LyricsEntry } from "./lyrics";
export { lyricsToggle, useLyricsOpen } from "./lyricsToggle";
export { Browse } from "./Browse";
export { PlayerExtras } from "./PlayerExtras";
export { LyricsView } from "./LyricsView";
export { MusicSettings } from "./MusicSettings";
import "./music.css";
