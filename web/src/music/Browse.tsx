// The browse panel beside the now-playing column: the search box with its
// suggestions, and the recently played, for-you and liked lists.
import { Loader2, RefreshCw, Search, X } from "lucide-react";
import { useEffect, type FormEvent, type KeyboardEvent } from "react";
import { IconButton } from "../kit";
import type { MusicTrack } from "./api";
import { musicStore, useMusic, type MusicView } from "./musicStore";
import { usePlayer } from "./player";
import { SongRow } from "./SongRow";

const TABS: { view: MusicView; label: string }[] = [
  { view: "recent", label: "Recently played" },
  { view: "forYou", label: "For you" },
  { view: "liked", label: "Liked" },
];

function SearchForm() {
  const query = useMusic((s) => s.query);
  const searching = useMusic((s) => s.searching);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const { suggestions, highlight, query: text } = musicStore.getState();
    const picked = suggestions && suggestions.for === text.trim() && highlight >= 0 ? suggestions.queries[highlight] : undefined;
    void musicStore.getState().search(picked);
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      musicStore.getState().moveHighlight(event.key === "ArrowDown" ? 1 : -1);
    }
  };
  return (
    <form className="music-search" role="search" onSubmit={submit}>
      <span className="music-search-icon" aria-hidden="true">
        {searching ? <Loader2 size={15} className="music-spin" /> : <Search size={15} />}
      </span>
      <input
        className="input"
        type="text"
        value={query}
        placeholder="Search, or paste a song or playlist link"
        aria-label="Search YT Music"
        spellCheck={false}
        autoComplete="off"
        maxLength={2000}
        onChange={(e) => musicStore.getState().setQuery(e.target.value)}
        onKeyDown={onKey}
      />
      {query !== "" && (
        <IconButton label="Clear search" className="music-search-clear" onClick={() => musicStore.getState().setQuery("")}>
          <X size={14} />
        </IconButton>
      )}
    </form>
  );
}

function Empty({ text }: { text: string }) {
  return <p className="music-empty">{text}</p>;
}

function SongList({ songs, list, forget }: { songs: MusicTrack[]; list?: MusicTrack[]; forget?: (song: MusicTrack) => void }) {
  return (
    <ul className="music-list">
      {/* Lists are not de-duplicated: a song listed twice is told apart by its place. */}
      {songs.map((song, i) => (
        <SongRow key={`${i}:${song.videoId}`} song={song} list={list} at={i} onForget={forget ? () => forget(song) : undefined} />
      ))}
    </ul>
  );
}

function SearchArea({ trimmed }: { trimmed: string }) {
  const results = useMusic((s) => s.results);
  const searched = useMusic((s) => s.searched);
  const playlist = useMusic((s) => s.playlist);
  const suggestions = useMusic((s) => s.suggestions);
  const highlight = useMusic((s) => s.highlight);
  const showResults = results !== null && searched === trimmed;
  const showSuggestions = !showResults && suggestions !== null && suggestions.for === trimmed;
  const heading = showResults
    ? playlist !== null
      ? `${playlist} · ${results!.length} songs`
      : "Songs"
    : showSuggestions
      ? "Suggestions"
      : "Press Enter to search";
  return (
    <>
      <h3 className="music-heading">{heading}</h3>
      <div className="music-scroll scroll">
        {showSuggestions && (
          <>
            {suggestions!.queries.length > 0 && (
              <ul className="music-queries" role="listbox" aria-label="Suggested searches">
                {suggestions!.queries.map((q, i) => (
                  <li key={q} role="option" aria-selected={i === highlight}>
                    <button
                      type="button"
                      className={"music-query" + (i === highlight ? " highlighted" : "")}
                      onClick={() => void musicStore.getState().search(q)}
                    >
                      <Search size={13} aria-hidden="true" />
                      <span>{q}</span>
                    </button>
                  </li>
                ))}
              </ul>
            )}
            <SongList songs={suggestions!.tracks} />
          </>
        )}
        {showResults &&
          (results!.length === 0 ? (
            <Empty text="No songs found." />
          ) : (
            <SongList songs={results!} list={playlist !== null ? results! : undefined} />
          ))}
      </div>
    </>
  );
}

function ViewArea() {
  const view = useMusic((s) => s.view);
  const recents = useMusic((s) => s.recents);
  const favorites = useMusic((s) => s.favorites);
  const forYou = useMusic((s) => s.forYou);
  const forYouLoading = useMusic((s) => s.forYouLoading);
  let body;
  if (view === "recent") {
    body =
      recents && recents.length > 0 ? (
        <SongList songs={recents} list={recents} forget={(song) => void musicStore.getState().forget((song as { id: string } & MusicTrack).id)} />
      ) : (
        recents && <Empty text="Songs you play show up here." />
      );
  } else if (view === "liked") {
    body =
      favorites && favorites.length > 0 ? (
        <SongList songs={favorites} list={favorites} />
      ) : (
        favorites && <Empty text="Tap the heart on a song to keep it here." />
      );
  } else if (forYou === null) {
    body = forYouLoading ? <Empty text="Finding songs for you…" /> : null;
  } else {
    body = forYou.length > 0 ? <SongList songs={forYou} list={forYou} /> : <Empty text="Play a few songs and picks for you show up here." />;
  }
  return (
    <>
      <div className="music-tabs">
        <div className="segmented" role="tablist">
          {TABS.map((tab) => (
            <button
              key={tab.view}
              type="button"
              role="tab"
              aria-selected={view === tab.view}
              className={view === tab.view ? "active" : undefined}
              onClick={() => musicStore.getState().setView(tab.view)}
            >
              {tab.label}
            </button>
          ))}
        </div>
        {view === "forYou" && (
          <button
            type="button"
            className="chip small music-new-picks"
            disabled={forYouLoading}
            onClick={() => void musicStore.getState().loadForYou(true)}
          >
            <RefreshCw size={12} className={forYouLoading ? "music-spin" : undefined} aria-hidden="true" />
            New picks
          </button>
        )}
      </div>
      <div className="music-scroll scroll">{body}</div>
    </>
  );
}

/** Loads the lists once the tool is installed. */
function useListsOnInstall(installed: boolean) {
  useEffect(() => {
    if (!installed) return;
    const music = musicStore.getState();
    void music.loadRecents();
    void music.loadFavorites();
    if (music.view === "forYou") void music.loadForYou();
  }, [installed]);
}

export function Browse() {
  const installed = useMusic((s) => !!s.status?.installed);
  const query = useMusic((s) => s.query);
  const error = useMusic((s) => s.error);
  const playerError = usePlayer((s) => s.error);
  useListsOnInstall(installed);
  if (!installed) return null;
  const trimmed = query.trim();
  const shownError = error ?? playerError;
  return (
    <section className="music-browse" aria-label="YT Music">
      <SearchForm />
      {shownError && (
        <p className="music-error" role="alert">
          {shownError}
        </p>
      )}
      {trimmed !== "" ? <SearchArea trimmed={trimmed} /> : <ViewArea />}
    </section>
  );
}
