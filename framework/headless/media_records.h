// The headless backend's media sessions: a fake that a test scripts through
// the control interface (docs/headless.md). It holds the sessions a test set,
// which one is current, how the apps answer controls, and the titles of
// browser windows; it records the controls it was given. Thread-safe: the
// control interface scripts it from the bridge's thread, the media worker
// reads it from its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/media_session.h"
#include "framework/types.h"

namespace tobri::fw::headless {

inline constexpr std::size_t kMaxMediaSessions = 64;
inline constexpr std::size_t kMaxMediaText = 4096;            // bytes of one text
inline constexpr std::size_t kMaxMediaPicture = 1024 * 1024;  // bytes of one picture
inline constexpr std::size_t kMaxBrowserWindows = 256;
inline constexpr std::size_t kMaxBrowserTabs = 256;

// The environment variable that, set to "unavailable", starts the app
// without media sessions.
inline constexpr const char* kHeadlessMediaEnv = "TOBRI_HEADLESS_MEDIA";

struct FakeMediaSession {
  MediaSessionId id;
  MediaSessionReading reading;  // its thumbnail, when it has art, is "art:" and the id
  bool read_fails = false;
  std::optional<MediaImage> art;
  std::optional<MediaImage> icon;  // the icon of its app id
};

// How the fake's apps answer a control.
enum class FakeControlAnswer { Accept, Decline, Fail, Hang };

struct BrowserWindowTitle {
  std::string program;
  std::string title;
};

struct BrowserTabName {
  std::string program;
  std::string name;
};

class FakeMediaSessions final : public MediaSessions {
 public:
  // --- what the worker sees ------------------------------------------------------
  Status watch_sessions(Notify changed) override;
  void unwatch_sessions() override;
  Result<std::optional<MediaSessionId>> current_session() override;
  Status watch_session(const MediaSessionId& id, Notify updated) override;
  void unwatch_session(const MediaSessionId& id) override;
  Result<MediaSessionReading> read_session(const MediaSessionId& id) override;
  Result<bool> control(const MediaSessionId& id, MediaAction action) override;
  Result<MediaImage> render_art(const std::string& thumbnail) override;
  Result<MediaImage> render_app_icon(const std::string& app_id) override;
  std::vector<std::string> browser_window_titles(const std::string& program) override;
  std::vector<std::string> browser_tab_names(const std::string& program) override;

  // --- what a test scripts ----------------------------------------------------
  // Replaces the sessions and the current one (which must be among them);
  // tells the worker that the sessions changed, and every watched session
  // that it may have.
  void set_sessions(std::vector<FakeMediaSession> sessions, std::optional<MediaSessionId> current);
  // From now on; a control that hangs returns once the answer changes.
  void set_control_answer(FakeControlAnswer answer);
  void set_browser_windows(std::vector<BrowserWindowTitle> windows);
  void set_browser_tabs(std::vector<BrowserTabName> tabs);
  // {"watching", "watched", "current", "sessions", "controls", "reads", "answer", "browserWindows",
  // "browserTabs"}.
  Json to_json() const;

 private:
  const FakeMediaSession* find(const MediaSessionId& id) const;  // under the lock

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable answer_changed_;
  std::vector<FakeMediaSession> sessions_;
  std::optional<MediaSessionId> current_;
  Notify sessions_changed_;
  std::map<MediaSessionId, Notify> watched_;
  std::vector<std::pair<MediaSessionId, MediaAction>> controls_;
  uint64_t reads_ = 0;
  FakeControlAnswer answer_ = FakeControlAnswer::Accept;
  std::vector<BrowserWindowTitle> browser_windows_;
  std::vector<BrowserTabName> browser_tabs_;
};

// A session as the control interface writes it (see docs/headless.md); an
// error names what is wrong.
Result<FakeMediaSession> fake_media_session_from_json(const Json& json);
Json fake_media_session_json(const FakeMediaSession& session);

}  // namespace tobri::fw::headless
