/*
 * Puts song changes through the shared song check, stamps them with the clock and passes them to
 * the favorites or recents store, then turns stored lists into JSON. A change stops at the first
 * failure and returns that error, so a refused song never reaches a store. The service keeps no
 * list of its own: each read asks the store again.
 */
#include "core/music/music_service.h"

#include <string>
#include <utility>

#include "core/base/ulid.h"
#include "core/json/convert.h"

namespace tobri::core::music {
namespace {

// One shape for both lists; only the name of the time key differs. ordered_json writes keys in the
// order they are set here, so moving a line changes the output.
nlohmann::ordered_json song_json(const std::string& id, const MusicTrack& track, const char* time_key, int64_t at) {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["videoId"] = track.video_id;
  j["title"] = track.title;
  j["artist"] = track.artist;
  j["artUrl"] = json::or_null(track.art_url);
  j["durationMs"] = json::or_null(track.duration_ms);
  j[time_key] = at;
  return j;
}

}  // namespace

Status MusicService::set_favorite(MusicTrack track, bool liked) {
  auto checked = check_track(std::move(track));
  if (!checked) return fail(std::move(checked).error());
  const int64_t now = clock_->now_ms();
  // The new id is used only if the song has no row yet; otherwise the store keeps the old one.
  if (liked) return favorites_->like(new_ulid(), *checked, now);
  auto unliked = favorites_->unlike(checked->video_id, now);
  if (!unliked) return fail(std::move(unliked).error());
  return Ok{};
}

Result<std::vector<LikedSong>> MusicService::favorites() { return favorites_->list(kMaxFavoritesListed); }

Result<std::vector<RecentSong>> MusicService::recents(int64_t limit) { return recents_->list(limit); }

Status MusicService::forget(std::string_view id) {
  auto removed = recents_->remove(id, clock_->now_ms());
  if (!removed) return fail(std::move(removed).error());
  if (!*removed) return fail(CoreError::not_found("recent song", std::string(id)));
  return Ok{};
}

Status MusicService::record_play(MusicTrack track) {
  auto checked = check_track(std::move(track));
  if (!checked) return fail(std::move(checked).error());
  const int64_t now = clock_->now_ms();
  // Pushing comes first so that the new play counts among the songs kept: with 50 live songs, a
  // new one makes 51 and the trim drops the oldest. If the push fails, nothing is trimmed.
  if (auto pushed = recents_->push(new_ulid(), *checked, now); !pushed) return pushed;
  return recents_->trim(kRecentsKept, now);
}

nlohmann::ordered_json liked_songs_json(const std::vector<LikedSong>& songs) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const LikedSong& s : songs) list.push_back(song_json(s.id, s.track, "likedAt", s.liked_at));
  return list;
}

nlohmann::ordered_json recent_songs_json(const std::vector<RecentSong>& songs) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const RecentSong& s : songs) list.push_back(song_json(s.id, s.track, "playedAt", s.played_at));
  return list;
}

}  // namespace tobri::core::music
