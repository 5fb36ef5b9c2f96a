// What the apps on this machine are playing, as the platform's media sessions
// report it, and the three controls they take. The media worker
// (desktop/media/) is written against MediaSessions alone; each backend
// supplies one (framework/backend.h): MPRIS players on the session bus for
// the GTK backend, a fake scripted through the control interface for the
// headless one (docs/headless.md).
//
// The worker calls a provider from its one thread; the notifications a
// provider sends come from any thread, must not block and only say "look
// again".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/types.h"

namespace tobri::fw {

// play/pause, next, previous, in this order.
enum class MediaAction : uint8_t { PlayPause, Next, Previous };
// "PlayPause", "Next", "Previous": the names log lines use.
std::string_view media_action_variant_name(MediaAction action);

// A session's playback state. Closed and any state the provider cannot place
// are shown as nothing playing; Opened, Changing and Stopped as stopped.
enum class MediaPlayback : uint8_t { Closed, Opened, Changing, Stopped, Playing, Paused, Unknown };

// Names one session for as long as it exists; a session that goes and comes
// back gets a new id. Compared byte for byte.
using MediaSessionId = std::string;

// The timeline of the current item, in microseconds.
struct MediaTimeline {
  int64_t start_us = 0;
  int64_t end_us = 0;
  int64_t position_us = 0;
  // When the app last reported the position, Unix milliseconds; none unknown.
  std::optional<int64_t> position_at_ms;
};

// One reading of a session. Texts are as the app reported them (UTF-8; not
// trimmed); one the provider could not read is empty.
struct MediaSessionReading {
  std::string app_id;
  std::string title;
  std::string artist;
  std::string album;
  MediaPlayback playback = MediaPlayback::Unknown;
  MediaTimeline timeline;
  bool can_play = false;
  bool can_pause = false;
  bool can_play_pause = false;
  bool can_next = false;
  bool can_previous = false;
  // The item's picture as the provider will find it again (render_art); none
  // when the item has none the provider can read.
  std::optional<std::string> thumbnail;
};

// An encoded picture: "image/jpeg" or "image/png" and the file's bytes.
struct MediaImage {
  std::string content_type;
  std::vector<uint8_t> bytes;
};

class MediaSessions {
 public:
  using Notify = std::function<void()>;
  virtual ~MediaSessions() = default;

  // Starts reporting changes of the set of sessions or of which one is
  // current through `changed`; replaces an earlier watch. unwatch stops it
  // (nothing is reported once it returns).
  virtual Status watch_sessions(Notify changed) = 0;
  virtual void unwatch_sessions() = 0;
  // The session the platform calls current (the provider's rule); none.
  virtual Result<std::optional<MediaSessionId>> current_session() = 0;

  // Reports every change of one session's item, state or timeline through
  // `updated`, until unwatch_session of that id.
  virtual Status watch_session(const MediaSessionId& id, Notify updated) = 0;
  virtual void unwatch_session(const MediaSessionId& id) = 0;

  // Reads the session; an error when its state, timeline or controls cannot
  // be read.
  virtual Result<MediaSessionReading> read_session(const MediaSessionId& id) = 0;
  // Asks the session's app to act: true when it accepted, false when it
  // declined; an error when it could not be asked or did not answer.
  virtual Result<bool> control(const MediaSessionId& id, MediaAction action) = 0;

  // The album art of a reading's thumbnail, at most 256 pixels on its longer
  // side (fit_to_box), as a JPEG.
  virtual Result<MediaImage> render_art(const std::string& thumbnail) = 0;
  // The icon of the app with that id, at most 64 pixels on its longer side,
  // as a PNG.
  virtual Result<MediaImage> render_app_icon(const std::string& app_id) = 0;

  // The titles of the visible top-level windows of the browser whose program
  // file is `program` (compared without regard to ASCII case), in the
  // desktop's order; empty when the provider cannot read them.
  virtual std::vector<std::string> browser_window_titles(const std::string& program) = 0;
  // The names of the tabs in the windows of that browser, as its
  // accessibility tree shows them (tabs inside a page's document are not
  // among them), window by window in the desktop's order; empty when the
  // provider cannot read them.
  virtual std::vector<std::string> browser_tab_names(const std::string& program) = 0;
};

// The size a picture of width × height is encoded at in a square box: never
// enlarged; otherwise scaled by box / max(width, height), each side rounded
// half away from zero and at least 1.
Size fit_to_box(uint32_t width, uint32_t height, uint32_t box);

}  // namespace tobri::fw
