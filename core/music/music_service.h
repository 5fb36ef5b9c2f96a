// MusicService, the music lists of Core: liking and unliking songs, the
// liked and the recently played lists, forgetting a recent song and
// recording a play.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/clock.h"
#include "core/music/music_store.h"

namespace tobri::core::music {

inline constexpr int64_t kMaxFavoritesListed = 1000;
inline constexpr int64_t kRecentsKept = 50;

class MusicService {
 public:
  MusicService(std::shared_ptr<RecentsStore> recents, std::shared_ptr<FavoritesStore> favorites,
               std::shared_ptr<const Clock> clock)
      : recents_(std::move(recents)), favorites_(std::move(favorites)), clock_(std::move(clock)) {}

  // Checks the song (also for unliking), then likes it under a new id or
  // unlikes it by its video id; unliking a song that is not liked is no error.
  Status set_favorite(MusicTrack track, bool liked);
  // The 1000 most recently liked songs.
  Result<std::vector<LikedSong>> favorites();
  // The most recently played songs, at most `limit`.
  Result<std::vector<RecentSong>> recents(int64_t limit = kRecentsKept);
  // NotFound "recent song {id}" unless a live row was marked deleted.
  Status forget(std::string_view id);
  // Checks the song, puts it on top of the recent list and trims the list to 50.
  Status record_play(MusicTrack track);

 private:
  std::shared_ptr<RecentsStore> recents_;
  std::shared_ptr<FavoritesStore> favorites_;
  std::shared_ptr<const Clock> clock_;
};

// {"id","videoId","title","artist","artUrl","durationMs","likedAt"} per song.
nlohmann::ordered_json liked_songs_json(const std::vector<LikedSong>& songs);
// {"id","videoId","title","artist","artUrl","durationMs","playedAt"} per song.
nlohmann::ordered_json recent_songs_json(const std::vector<RecentSong>& songs);

}  // namespace tobri::core::music
