// MusicTrack, the one song record of the music player: its check before a
// song is stored, its JSON form and its reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/json/record.h"

namespace tobri::core::music {

struct MusicTrack {
  std::string video_id;
  std::string title;
  std::string artist;
  std::optional<std::string> art_url;
  std::optional<int64_t> duration_ms;

  friend bool operator==(const MusicTrack&, const MusicTrack&) = default;
};

// Longest title and artist kept, in characters; longest art address, in bytes.
inline constexpr std::size_t kMaxTrackText = 200;
inline constexpr std::size_t kMaxArtUrl = 2048;

// Exactly 11 bytes, each an ASCII letter, digit, '-' or '_'.
bool is_video_id(std::string_view text);

// The song as it is stored: InvalidInput "not a YouTube video id" or "a song
// needs a title"; a bad art address or duration is dropped.
Result<MusicTrack> check_track(MusicTrack track);

// {"videoId","title","artist","artUrl","durationMs"}, the last two null when absent.
nlohmann::ordered_json track_json(const MusicTrack& track);
// A JSON array of songs in list order.
nlohmann::ordered_json track_list(const std::vector<MusicTrack>& tracks);
// That array as JSON text.
std::string track_list_json(const std::vector<MusicTrack>& tracks);

// Reads a song sent by a page: three required strings, an optional string
// and an optional signed 64-bit integer; unknown keys are skipped. No checks.
const json::Record<MusicTrack>& music_track_reader();

}  // namespace tobri::core::music
