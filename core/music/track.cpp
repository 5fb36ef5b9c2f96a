/*
 * Defines what counts as a usable song and how songs are turned into JSON and read back. Reading
 * checks only the shape, so a song from outside has to pass check_track before it is stored. That
 * check refuses a bad id or an empty title, but repairs or drops the other fields.
 */
#include "core/music/track.h"

#include <utility>

#include "core/base/text.h"
#include "core/json/convert.h"
#include "core/json/dump.h"

namespace tobri::core::music {

// Compares bytes, not characters: nine ASCII letters and a two-byte "é" pass the length test and
// fail in the loop.
bool is_video_id(std::string_view text) {
  if (text.size() != 11) return false;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<MusicTrack> check_track(MusicTrack track) {
  if (!is_video_id(track.video_id)) return fail(CoreError::invalid_input("not a YouTube video id"));
  // Cleaning comes before the empty test, so a title of only blanks and control characters is
  // refused.
  track.title = truncate_chars(clean_line_text(track.title), kMaxTrackText);
  if (track.title.empty()) return fail(CoreError::invalid_input("a song needs a title"));
  if (track.art_url && (!track.art_url->starts_with("https://") || track.art_url->size() > kMaxArtUrl)) {
    track.art_url.reset();
  }
  track.artist = truncate_chars(clean_line_text(track.artist), kMaxTrackText);
  // Zero and negative lengths become "unknown", which the JSON shows as null.
  if (track.duration_ms && *track.duration_ms <= 0) track.duration_ms.reset();
  return track;
}

nlohmann::ordered_json track_json(const MusicTrack& track) {
  nlohmann::ordered_json j;
  j["videoId"] = track.video_id;
  j["title"] = track.title;
  j["artist"] = track.artist;
  j["artUrl"] = json::or_null(track.art_url);
  j["durationMs"] = json::or_null(track.duration_ms);
  return j;
}

nlohmann::ordered_json track_list(const std::vector<MusicTrack>& tracks) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const MusicTrack& t : tracks) list.push_back(track_json(t));
  return list;
}

std::string track_list_json(const std::vector<MusicTrack>& tracks) { return json::dump(track_list(tracks)); }

const json::Record<MusicTrack>& music_track_reader() {
  // Built once, on the first call, so the returned reference stays valid afterwards. The keys must
  // match those track_json writes.
  static const auto kReader = json::Record<MusicTrack>("MusicTrack")
                                  .field("videoId", &MusicTrack::video_id)
                                  .field("title", &MusicTrack::title)
                                  .field("artist", &MusicTrack::artist)
                                  .field("artUrl", &MusicTrack::art_url)
                                  .field("durationMs", &MusicTrack::duration_ms);
  return kReader;
}

}  // namespace tobri::core::music
