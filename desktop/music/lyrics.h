// Lyrics of the song that plays, from LRCLIB: its exact lookup, then its
// search; timed lines read from the LRC text; a small per-song cache. Log
// target tobri_desktop_lib::music::lyrics.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/expected.h"
#include "desktop/music/state.h"

namespace tobri::desktop::music {

inline constexpr std::string_view kLyricsLog = "tobri_desktop_lib::music::lyrics";
inline constexpr std::string_view kLyricsFailed = "Couldn't load lyrics. Check your connection and try again.";
inline constexpr std::size_t kLyricsCacheSize = 30;
inline constexpr std::size_t kMaxLyricsAnswer = 8 * 1024 * 1024;

// The title as it is asked: bracketed parts and a featuring part dropped,
// white space folded.
std::string clean_lyrics_title(std::string_view title);
Lyrics parse_lyrics(const nlohmann::json& record);
Expected<std::optional<Lyrics>, std::string> lookup_lyrics(MusicState& music, const MusicTrack& track);
// null, or {"synced": [{"atMs","text"}...], "plain", "instrumental"}.
nlohmann::ordered_json lyrics_json(const std::optional<Lyrics>& lyrics);

}  // namespace tobri::desktop::music
