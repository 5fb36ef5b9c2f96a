// The now-playing record's wire form.
#include "desktop/media/snapshot.h"

#include "core/json/dump.h"

namespace tobri::desktop::media {
namespace {

// Builds the now-playing record's starting values and turns a record into JSON, as an object or as
// text. The text form is made from the object form, so the two cannot differ in content. Absent
// optional members become null instead of being left out, so a reader finds the same keys in each
// record.
template <class T>
fw::Json optional_json(const std::optional<T>& value) {
  return value ? fw::Json(*value) : fw::Json(nullptr);
}

}  // namespace

const char* status_name(MediaStatus status) {
  switch (status) {
    case MediaStatus::Playing: return "playing";
    case MediaStatus::Paused: return "paused";
    case MediaStatus::Stopped: return "stopped";
    // Leaves the switch for the shared return below, which also answers a value outside the
    // enumeration.
    case MediaStatus::None: break;
  }
  return "none";
}

MediaSnapshot default_snapshot() { return MediaSnapshot{}; }

MediaSnapshot unavailable_snapshot() {
  MediaSnapshot snapshot;
  snapshot.available = false;
  return snapshot;
}

fw::Json media_snapshot_json(const MediaSnapshot& s) {
  fw::Json json = fw::Json::object();
  json["available"] = s.available;
  json["status"] = status_name(s.status);
  json["title"] = s.title;
  json["artist"] = s.artist;
  json["album"] = s.album;
  // From here to positionAtMs null means unknown, while the three texts above are empty strings
  // when nothing is known.
  json["app"] = optional_json(s.app);
  json["appId"] = optional_json(s.app_id);
  json["site"] = optional_json(s.site);
  json["artKey"] = optional_json(s.art_key);
  json["positionMs"] = optional_json(s.position_ms);
  json["durationMs"] = optional_json(s.duration_ms);
  json["positionAtMs"] = optional_json(s.position_at_ms);
  json["canPlayPause"] = s.can_play_pause;
  json["canNext"] = s.can_next;
  json["canPrevious"] = s.can_previous;
  return json;
}

std::string write_media_snapshot(const MediaSnapshot& snapshot) {
  return json::dump(media_snapshot_json(snapshot));
}

}  // namespace tobri::desktop::media
