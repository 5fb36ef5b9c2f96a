// The liked and recently played songs' stores answered by the shared SqliteStore.
#pragma once

#include <memory>

#include "core/music/music_store.h"
#include "core/store/sqlite_store.h"

namespace tobri::core::music {

// Each call goes through the shared store's with(), and the class holds no other state, so several
// instances over one store see the same rows.
class SqliteFavoritesStore final : public FavoritesStore {
 public:
  explicit SqliteFavoritesStore(std::shared_ptr<store::SqliteStore> store) : store_(std::move(store)) {}
  Result<std::vector<LikedSong>> list(int64_t limit) override;
  Status like(std::string_view id, const MusicTrack& track, int64_t now) override;
  Result<bool> unlike(std::string_view video_id, int64_t now) override;

 private:
  // Shared ownership keeps the database object alive as long as a store still uses it.
  std::shared_ptr<store::SqliteStore> store_;
};

// Push never trims by itself: the list grows until the caller runs trim, as MusicService does
// after each play.
class SqliteRecentsStore final : public RecentsStore {
 public:
  explicit SqliteRecentsStore(std::shared_ptr<store::SqliteStore> store) : store_(std::move(store)) {}
  Result<std::vector<RecentSong>> list(int64_t limit) override;
  Status push(std::string_view id, const MusicTrack& track, int64_t now) override;
  Status trim(int64_t keep, int64_t now) override;
  Result<bool> remove(std::string_view id, int64_t now) override;

 private:
  std::shared_ptr<store::SqliteStore> store_;
};

}  // namespace tobri::core::music
