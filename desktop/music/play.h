// Playing a song (its stream address, cached while it stays valid, and the
// play recorded) and the for-you list woven from the up-next lists of the
// songs played last. Log target tobri_desktop_lib::music.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/expected.h"
#include "desktop/music/state.h"

namespace tobri::desktop::music {

// A cached stream is served only while its expiry is more than this away.
inline constexpr int64_t kStreamMarginMs = 300'000;
inline constexpr std::size_t kForYouSeeds = 5;
inline constexpr std::size_t kForYouTracks = 40;
inline constexpr int64_t kForYouFreshMs = 1'799'999;

struct PlayAnswer {
  std::string url;
  std::optional<int64_t> expires_at_ms;
};

// The expiry of a stream address: its first "expire=" parameter, in
// seconds, as Unix milliseconds; none when absent or unreadable.
std::optional<int64_t> stream_expiry(std::string_view url);

Expected<PlayAnswer, std::string> music_play_body(const std::shared_ptr<MusicState>& music, const MusicTrack& track,
                                                  bool fresh);
nlohmann::ordered_json play_json(const PlayAnswer& answer);

// The seeds' up-next lists, woven pass by pass without repeats and without
// the recently played songs, at most 40.
std::vector<MusicTrack> weave_for_you(const std::vector<std::vector<MusicTrack>>& lists,
                                      std::vector<std::string> excluded);
Expected<std::vector<MusicTrack>, std::string> build_for_you(MusicState& music, bool fresh);

}  // namespace tobri::desktop::music
