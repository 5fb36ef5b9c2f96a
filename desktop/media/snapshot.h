// The now-playing record: what the media worker publishes, media_get answers
// and "media://changed" carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "framework/types.h"

namespace tobri::desktop::media {

enum class MediaStatus : uint8_t { None, Playing, Paused, Stopped };
// "none", "playing", "paused", "stopped".
const char* status_name(MediaStatus status);

// Members in their JSON order. Equal only when every member is, positionAtMs
// included.
struct MediaSnapshot {
  bool available = true;
  MediaStatus status = MediaStatus::None;
  std::string title;
  std::string artist;
  std::string album;
  std::optional<std::string> app;
  std::optional<std::string> app_id;
  std::optional<std::string> site;
  std::optional<std::string> art_key;
  std::optional<int64_t> position_ms;
  std::optional<int64_t> duration_ms;
  std::optional<int64_t> position_at_ms;
  bool can_play_pause = false;
  bool can_next = false;
  bool can_previous = false;

  bool operator==(const MediaSnapshot&) const = default;
};

// available true, status none, nothing else: the first value of the shared
// snapshot and what the worker shows when no session is watched.
MediaSnapshot default_snapshot();
// The same with available false: the worker without media sessions.
MediaSnapshot unavailable_snapshot();

// All 15 members in their order, absent ones as null.
fw::Json media_snapshot_json(const MediaSnapshot& snapshot);
// The same as compact text.
std::string write_media_snapshot(const MediaSnapshot& snapshot);

}  // namespace tobri::desktop::media
