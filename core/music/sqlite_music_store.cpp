// The statements of music_favorites and music_recents, each prepared once
// through the connection's statement cache.
#include "core/music/sqlite_music_store.h"

#include <utility>

#include "core/store/row_reader.h"

namespace tobri::core::music {
namespace {

// id, video_id, title, artist, art_url, duration_ms, then the time column.
struct SongRow {
  std::string id;
  MusicTrack track;
  // Holds liked_at or played_at, depending on which query filled the row.
  int64_t at = 0;
};

// Reads columns by position, so both SELECT lists below must keep this order, with the time last.
// The reads are checked together by finish, and no song is returned unless it succeeds.
Result<SongRow> read_song(const store::Statement& stmt) {
  store::RowReader row(stmt);
  SongRow song;
  song.id = row.text(0);
  song.track.video_id = row.text(1);
  song.track.title = row.text(2);
  song.track.artist = row.text(3);
  song.track.art_url = row.optional_text(4);
  song.track.duration_ms = row.optional_integer(5);
  song.at = row.integer(6);
  if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
  return song;
}

// Shared by both lists; the SQL must take the limit as its only parameter. The lambda names its
// return type because its two return statements yield different types.
Result<std::vector<SongRow>> list_songs(store::SqliteStore& db, std::string_view sql, int64_t limit) {
  return db.with([&](store::Connection& c) -> Result<std::vector<SongRow>> {
    auto stmt = c.cached(sql, limit);
    if (!stmt) return fail(std::move(stmt).error());
    return store::collect_rows(**stmt, read_song);
  });
}

}  // namespace

Result<std::vector<LikedSong>> SqliteFavoritesStore::list(int64_t limit) {
  auto rows = list_songs(*store_,
                         "SELECT id, video_id, title, artist, art_url, duration_ms, liked_at FROM music_favorites "
                         "WHERE deleted = 0 ORDER BY liked_at DESC, id DESC LIMIT ?1",
                         limit);
  if (!rows) return fail(std::move(rows).error());
  std::vector<LikedSong> songs;
  songs.reserve(rows->size());
  // The rows are local and not needed again, so their strings are moved out; r is non-const for
  // that reason.
  for (SongRow& r : *rows) songs.push_back({std::move(r.id), std::move(r.track), r.at});
  return songs;
}

// One upsert keyed on video_id, which must therefore be unique in the table. The id is missing
// from the update part, so an existing row keeps its own. SQLite evaluates the SET expressions
// against the old row, so the CASE still sees the earlier deleted flag although the same statement
// clears it. Liked at 100 and again at 200, a song keeps liked_at 100 with updated_at 200; unliked
// and then liked at 300, it gets 300.
Status SqliteFavoritesStore::like(std::string_view id, const MusicTrack& t, int64_t now) {
  return store_->with([&](store::Connection& c) {
    return store::exec(
        c,
        "INSERT INTO music_favorites (id, video_id, title, artist, art_url, duration_ms, liked_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7) "
        "ON CONFLICT (video_id) DO UPDATE SET title = excluded.title, artist = excluded.artist, "
        "art_url = excluded.art_url, duration_ms = excluded.duration_ms, "
        "liked_at = CASE WHEN deleted = 1 THEN excluded.liked_at ELSE liked_at END, "
        "updated_at = excluded.updated_at, deleted = 0",
        id, t.video_id, t.title, t.artist, t.art_url, t.duration_ms, now);
  });
}

// The deleted = 0 condition makes a repeated unlike change no row: the answer is false and
// updated_at stays as it was.
Result<bool> SqliteFavoritesStore::unlike(std::string_view video_id, int64_t now) {
  return store_->with([&](store::Connection& c) {
    return store::changed_one_row(
        c, "UPDATE music_favorites SET deleted = 1, updated_at = ?2 WHERE video_id = ?1 AND deleted = 0", video_id,
        now);
  });
}

// The id breaks ties between equal times, so the order is fixed. trim uses the same order and must
// be changed together with this one.
Result<std::vector<RecentSong>> SqliteRecentsStore::list(int64_t limit) {
  auto rows = list_songs(*store_,
                         "SELECT id, video_id, title, artist, art_url, duration_ms, played_at FROM music_recents "
                         "WHERE deleted = 0 ORDER BY played_at DESC, id DESC LIMIT ?1",
                         limit);
  if (!rows) return fail(std::move(rows).error());
  std::vector<RecentSong> songs;
  songs.reserve(rows->size());
  for (SongRow& r : *rows) songs.push_back({std::move(r.id), std::move(r.track), r.at});
  return songs;
}

// Like the favorites upsert, but played_at is overwritten even for a live row, which moves a
// replayed song to the top. A trimmed or forgotten song comes back under its old id, and the id
// passed in is then unused.
Status SqliteRecentsStore::push(std::string_view id, const MusicTrack& t, int64_t now) {
  return store_->with([&](store::Connection& c) {
    return store::exec(
        c,
        "INSERT INTO music_recents (id, video_id, title, artist, art_url, duration_ms, played_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7) "
        "ON CONFLICT (video_id) DO UPDATE SET title = excluded.title, artist = excluded.artist, "
        "art_url = excluded.art_url, duration_ms = excluded.duration_ms, played_at = excluded.played_at, "
        "updated_at = excluded.updated_at, deleted = 0",
        id, t.video_id, t.title, t.artist, t.art_url, t.duration_ms, now);
  });
}

// The subquery picks the live rows that list(keep) would return, and the other live rows are
// marked. With keep 2 and ids a, b and c all played at 5, c and b stay and a is marked. A keep of
// 0 marks every live row; a negative one marks none, since SQLite reads a negative LIMIT as no
// limit. Rows already deleted keep their updated_at.
Status SqliteRecentsStore::trim(int64_t keep, int64_t now) {
  return store_->with([&](store::Connection& c) {
    return store::exec(c,
                       "UPDATE music_recents SET deleted = 1, updated_at = ?2 WHERE deleted = 0 AND id NOT IN "
                       "(SELECT id FROM music_recents WHERE deleted = 0 ORDER BY played_at DESC, id DESC LIMIT ?1)",
                       keep, now);
  });
}

// Finds the row by its own id, not by video id as unlike does. A second call for the same id
// changes nothing and yields false.
Result<bool> SqliteRecentsStore::remove(std::string_view id, int64_t now) {
  return store_->with([&](store::Connection& c) {
    return store::changed_one_row(
        c, "UPDATE music_recents SET deleted = 1, updated_at = ?2 WHERE id = ?1 AND deleted = 0", id, now);
  });
}

}  // namespace tobri::core::music
