// The music commands and events of the back end: song search, suggestions,
// up next, for-you picks, stream URLs, lyrics, liked and recently played songs,
// and the yt-dlp helper tool.
import { callCommand, onEvent } from "../ipc/command";
import type { UnlistenFn } from "../platform";

/** One song. `artUrl` and `durationMs` are null when unknown. */
export interface MusicTrack {
  videoId: string;
  title: string;
  artist: string;
  artUrl: string | null;
  durationMs: number | null;
}

export interface LikedSong extends MusicTrack {
  id: string;
  likedAt: number;
}

export interface RecentSong extends MusicTrack {
  id: string;
  playedAt: number;
}

export interface MusicSearchResult {
  playlist: string | null;
  tracks: MusicTrack[];
}

export interface MusicSuggestions {
  queries: string[];
  tracks: MusicTrack[];
}

export interface MusicStream {
  url: string;
  expiresAtMs: number | null;
}

export interface LyricLine {
  atMs: number;
  text: string;
}

export interface Lyrics {
  synced: LyricLine[];
  plain: string | null;
  instrumental: boolean;
}

export type YtDlpBusy = "installing" | "updating";

/** The yt-dlp helper tool's state. */
export interface YtDlpStatus {
  installed: string | null;
  latest: string | null;
  updateAvailable: boolean;
  busy: YtDlpBusy | null;
  checkedAtMs: number | null;
}

export const MUSIC_STATUS_EVENT = "music://status";
export const MUSIC_TOBRI_LYRICS_EVENT = "music://tobri-lyrics";

/** The five fields the back end reads for a song (list rows carry more). */
export function trackOf(song: MusicTrack): MusicTrack {
  return {
    videoId: song.videoId,
    title: song.title,
    artist: song.artist,
    artUrl: song.artUrl ?? null,
    durationMs: song.durationMs ?? null,
  };
}

export const musicApi = {
  status: () => callCommand<YtDlpStatus>("music_status"),
  install: () => callCommand<YtDlpStatus>("music_install"),
  checkUpdate: () => callCommand<YtDlpStatus>("music_check_update"),
  update: () => callCommand<YtDlpStatus>("music_update"),
  remove: () => callCommand<YtDlpStatus>("music_remove"),
  search: (query: string) => callCommand<MusicSearchResult>("music_search", { query }),
  suggest: (query: string) => callCommand<MusicSuggestions>("music_suggest", { query }),
  radio: (videoId: string) => callCommand<MusicTrack[]>("music_radio", { videoId }),
  play: (track: MusicTrack, fresh: boolean) => callCommand<MusicStream>("music_play", { track: trackOf(track), fresh }),
  forYou: (fresh: boolean) => callCommand<MusicTrack[]>("music_for_you", { fresh }),
  lyrics: (track: MusicTrack) => callCommand<Lyrics | null>("music_lyrics", { track: trackOf(track) }),
  getTobriLyrics: () => callCommand<boolean>("music_get_tobri_lyrics"),
  setTobriLyrics: (on: boolean) => callCommand<null>("music_set_tobri_lyrics", { on }),
  recents: () => callCommand<RecentSong[]>("music_recents"),
  forget: (id: string) => callCommand<null>("music_forget", { id }),
  favorites: () => callCommand<LikedSong[]>("music_favorites"),
  setFavorite: (track: MusicTrack, liked: boolean) =>
    callCommand<null>("music_set_favorite", { track: trackOf(track), liked }),

  onStatus: (callback: (status: YtDlpStatus) => void): Promise<UnlistenFn> => onEvent(MUSIC_STATUS_EVENT, callback),
  onTobriLyrics: (callback: (on: boolean) => void): Promise<UnlistenFn> => onEvent(MUSIC_TOBRI_LYRICS_EVENT, callback),
};
