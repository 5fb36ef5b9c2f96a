// The YT Music web API client and the readers of its answers, of pasted
// song and playlist links and of yt-dlp's JSON listings; and the bodies of
// the search, suggestion and radio commands. Log target
// tobri_desktop_lib::music::search.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/expected.h"
#include "desktop/music/state.h"

namespace tobri::desktop::music {

inline constexpr std::string_view kSearchLog = "tobri_desktop_lib::music::search";
inline constexpr std::string_view kSearchFailed = "Couldn't search YT Music. Check your connection and try again.";
inline constexpr std::size_t kMaxApiAnswer = 8'388'608;

using J = nlohmann::json;
using Tracks = std::vector<MusicTrack>;

struct YouTubeLink {
  std::optional<std::string> list;
  std::optional<std::string> video;
};

struct MusicSearchResult {
  std::optional<std::string> playlist;
  Tracks tracks;
};

struct MusicSuggestions {
  std::vector<std::string> queries;
  Tracks tracks;
};

// POSTs the body with the web client's context to the path (with
// "?prettyPrint=false") of the YT Music API; the parsed answer or kSearchFailed.
Expected<J, std::string> post_music_api(const MusicState& music, std::string_view path, J body);
Expected<Tracks, std::string> fetch_up_next(const MusicState& music, std::string_view video_id);

Tracks search_answer_tracks(const J& answer);
MusicSuggestions suggestion_answer(const J& answer);
std::optional<MusicTrack> parse_queue_item(const J& item);
std::optional<MusicTrack> parse_search_item(const J& row);
std::string column_text(const J& row, std::size_t index);
std::string normalize_art_url(std::string_view address);
std::optional<int64_t> parse_duration_text(std::string_view text);
std::optional<YouTubeLink> parse_youtube_link(std::string_view text);
std::optional<std::string> query_param(std::string_view query, std::string_view key);
std::optional<MusicTrack> parse_ytdlp_entry(const J& entry);
std::string playlist_error_text(std::string_view error_output);

Expected<MusicSearchResult, std::string> music_search_body(const std::shared_ptr<MusicState>& music,
                                                           std::string_view query);
Expected<MusicSuggestions, std::string> music_suggest_body(const MusicState& music, std::string_view query);
Expected<Tracks, std::string> music_radio_body(const MusicState& music, std::string_view video_id);

nlohmann::ordered_json search_result_json(const MusicSearchResult& result);
nlohmann::ordered_json suggestions_json(const MusicSuggestions& suggestions);

// Reads outside JSON text with the shared reader's depth limit.
std::optional<J> parse_outside_json(std::string_view text, std::string* error = nullptr);

}  // namespace tobri::desktop::music
