// The liked and the recently played songs: their stored forms and the two
// store interfaces over the tables music_favorites and music_recents. Rows
// are never removed: unliking, trimming and forgetting mark them deleted, and
// a later like or play of the same song revives its row and keeps its id.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/music/track.h"

namespace tobri::core::music {

struct LikedSong {
  std::string id;
  MusicTrack track;
  int64_t liked_at = 0;
  friend bool operator==(const LikedSong&, const LikedSong&) = default;
};

struct RecentSong {
  std::string id;
  MusicTrack track;
  int64_t played_at = 0;
  friend bool operator==(const RecentSong&, const RecentSong&) = default;
};

// Every operation is one statement under the store lock; database failures
// are Storage. Callable from any thread.
class FavoritesStore {
 public:
  virtual ~FavoritesStore() = default;
  // Newest like first (equal times: larger id first).
  virtual Result<std::vector<LikedSong>> list(int64_t limit) = 0;
  // Inserts or revives the song's row; a song still liked keeps its like time and id.
  virtual Status like(std::string_view id, const MusicTrack& track, int64_t now) = 0;
  // Whether a live row was marked deleted.
  virtual Result<bool> unlike(std::string_view video_id, int64_t now) = 0;
};

class RecentsStore {
 public:
  virtual ~RecentsStore() = default;
  // Latest play first (equal times: larger id first).
  virtual Result<std::vector<RecentSong>> list(int64_t limit) = 0;
  // Inserts the song or moves its row to the top, keeping its id.
  virtual Status push(std::string_view id, const MusicTrack& track, int64_t now) = 0;
  // Marks deleted every live row but the `keep` newest.
  virtual Status trim(int64_t keep, int64_t now) = 0;
  // Whether a live row was marked deleted.
  virtual Result<bool> remove(std::string_view id, int64_t now) = 0;
};

}  // namespace tobri::core::music
