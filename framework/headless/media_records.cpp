// The scripted media sessions and their JSON forms.
#include "framework/headless/media_records.h"
#include "core/json/convert.h"

#include <openssl/evp.h>

#include <array>
#include <utility>

#include <fmt/format.h>

namespace tobri::fw::headless {
namespace {

// Converts scripted sessions from and to JSON and answers the media calls from one state behind
// one mutex. The parsing helpers check a member at a time and the first error ends the parse, so a
// session is returned complete or not at all. Setters replace whole parts of the state, and the
// worker's calls look them up by id, thumbnail, app id or program. Only replacing the sessions
// calls the watchers back; a change of the answer instead wakes controls that are blocked on it.
// Controls and reads are recorded as they arrive, for to_json() to report.
constexpr std::array<std::pair<std::string_view, MediaPlayback>, 7> kPlaybacks = {{
    {"closed", MediaPlayback::Closed},
    {"opened", MediaPlayback::Opened},
    {"changing", MediaPlayback::Changing},
    {"stopped", MediaPlayback::Stopped},
    {"playing", MediaPlayback::Playing},
    {"paused", MediaPlayback::Paused},
    {"unknown", MediaPlayback::Unknown},
}};

// Indexed by the numeric value of MediaAction, so the order must follow that enum.
constexpr std::array<std::string_view, 3> kActions = {"playPause", "next", "previous"};
// Indexed by the numeric value of FakeControlAnswer: Decline is 1 and gives "decline". A new
// answer needs its name at the same position.
constexpr std::array<std::string_view, 4> kAnswers = {"accept", "decline", "fail", "hang"};

std::string_view playback_name(MediaPlayback playback) {
  for (const auto& [name, value] : kPlaybacks) {
    if (value == playback) return name;
  }
  return "unknown";
}

Unexpected<Error> bad(std::string message) { return fail(ErrorCode::Other, std::move(message)); }

// A missing optional member reads as empty text, but a present null is an error. The limit counts
// bytes, not characters: 4096 pass, 4097 do not.
Result<std::string> text_member(const Json& json, const char* key, bool required = false) {
  const auto it = json.find(key);
  if (it == json.end()) {
    if (required) return bad(fmt::format("\"{}\" is required", key));
    return std::string();
  }
  if (!it->is_string() || it->get_ref<const std::string&>().size() > kMaxMediaText) {
    return bad(fmt::format("\"{}\" is a text of at most {} bytes", key, kMaxMediaText));
  }
  return it->get<std::string>();
}

Result<bool> flag_member(const Json& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end()) return false;
  if (!it->is_boolean()) return bad(fmt::format("\"{}\" is true or false", key));
  return it->get<bool>();
}

// Missing means 0; null or a number with a fraction is refused, even 1.0, since the JSON type is
// tested and not the value.
Result<int64_t> integer_member(const Json& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end()) return int64_t{0};
  if (!it->is_number_integer()) return bad(fmt::format("\"{}\" is an integer", key));
  return it->get<int64_t>();
}

// {"contentType": "image/png" or "image/jpeg", "base64": the bytes}, or null.
Result<std::optional<MediaImage>> picture_member(const Json& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end() || it->is_null()) return std::optional<MediaImage>();
  const std::string form = fmt::format(
      "\"{}\" is null or {{\"contentType\": \"image/png\" or \"image/jpeg\", \"base64\": at most {} bytes}}", key,
      kMaxMediaPicture);
  // The types are settled first because at(), get() and get_ref() below throw on a missing key or
  // another type, while this parser reports errors as results.
  if (!it->is_object() || !it->contains("contentType") || !it->contains("base64") ||
      !it->at("contentType").is_string() || !it->at("base64").is_string()) {
    return bad(form);
  }
  MediaImage image;
  image.content_type = it->at("contentType").get<std::string>();
  const std::string& text = it->at("base64").get_ref<const std::string&>();
  // The size is judged from the text before anything is allocated or decoded, with padding counted
  // as data: 1398100 characters make 1048575 bytes and pass, four more make 1048578 and exceed the
  // 1048576 allowed. This also keeps the length within the int that the decoder takes.
  if ((image.content_type != "image/png" && image.content_type != "image/jpeg") || text.size() % 4 != 0 ||
      text.size() / 4 * 3 > kMaxMediaPicture) {
    return bad(form);
  }
  image.bytes.resize(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(image.bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return bad(form);
  size_t size = static_cast<size_t>(n);
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
  image.bytes.resize(size);
  return std::optional<MediaImage>(std::move(image));
}

Json picture_json(const std::optional<MediaImage>& image) {
  if (!image) return nullptr;
  // Writes the number of bytes instead of the picture, which keeps the state report small.
  // picture_member() wants "base64", so this form cannot be read back.
  return Json{{"contentType", image->content_type}, {"bytes", image->bytes.size()}};
}

}  // namespace

Result<FakeMediaSession> fake_media_session_from_json(const Json& json) {
  if (!json.is_object()) return bad("a session is an object");
  FakeMediaSession s;
  auto id = text_member(json, "id", true);
  if (!id) return unexpected(id.error());
  // Tighter than the 4096 bytes text_member() lets through, and an empty text passes there too.
  if (id->empty() || id->size() > 256) return bad("\"id\" is a text of 1 to 256 bytes");
  s.id = std::move(*id);
  MediaSessionReading& r = s.reading;
  // Each pair holds a pointer into s.reading, so the copies made by the loop still write to the
  // session itself.
  for (auto [key, field] : {std::pair{"appId", &r.app_id}, std::pair{"title", &r.title},
                            std::pair{"artist", &r.artist}, std::pair{"album", &r.album}}) {
    auto text = text_member(json, key);
    if (!text) return unexpected(text.error());
    *field = std::move(*text);
  }
  // A session that names no playback counts as playing. A name not in the table, or a value that
  // is no string, is an error and does not fall back to this.
  r.playback = MediaPlayback::Playing;
  if (const auto it = json.find("playback"); it != json.end()) {
    bool known = false;
    for (const auto& [name, value] : kPlaybacks) {
      if (it->is_string() && it->get_ref<const std::string&>() == name) {
        r.playback = value;
        known = true;
      }
    }
    if (!known) return bad("\"playback\" is closed, opened, changing, stopped, playing, paused or unknown");
  }
  // Without a timeline the reading keeps its default one; a null timeline is refused. Inside it,
  // missing numbers become 0, and the order of start, end and position is not checked.
  if (const auto it = json.find("timeline"); it != json.end()) {
    if (!it->is_object()) return bad("\"timeline\" is {\"startUs\", \"endUs\", \"positionUs\", \"positionAtMs\"}");
    auto start = integer_member(*it, "startUs");
    auto end = integer_member(*it, "endUs");
    auto position = integer_member(*it, "positionUs");
    if (!start || !end || !position) return bad("\"startUs\", \"endUs\" and \"positionUs\" are integers");
    r.timeline.start_us = *start;
    r.timeline.end_us = *end;
    r.timeline.position_us = *position;
    // Null and missing both leave the time unset, which fake_media_session_json() writes as null
    // again.
    if (const auto at = it->find("positionAtMs"); at != it->end() && !at->is_null()) {
      if (!at->is_number_integer()) return bad("\"positionAtMs\" is an integer or null");
      r.timeline.position_at_ms = at->get<int64_t>();
    }
  }
  // Flags left out are false, so a script must name each control the session is to offer.
  for (auto [key, field] : {std::pair{"canPlay", &r.can_play}, std::pair{"canPause", &r.can_pause},
                            std::pair{"canPlayPause", &r.can_play_pause}, std::pair{"canNext", &r.can_next},
                            std::pair{"canPrevious", &r.can_previous}, std::pair{"readFails", &s.read_fails}}) {
    auto flag = flag_member(json, key);
    if (!flag) return unexpected(flag.error());
    *field = *flag;
  }
  auto art = picture_member(json, "art");
  if (!art) return unexpected(art.error());
  s.art = std::move(*art);
  auto icon = picture_member(json, "icon");
  if (!icon) return unexpected(icon.error());
  s.icon = std::move(*icon);
  // Derived, not read from the JSON: id "a" with art gives "art:a", the key render_art() searches
  // for. Without art the thumbnail stays as it was, so there is nothing to render.
  if (s.art) r.thumbnail = "art:" + s.id;
  return s;
}

Json fake_media_session_json(const FakeMediaSession& s) {
  const MediaSessionReading& r = s.reading;
  Json json = Json::object();
  json["id"] = s.id;
  json["appId"] = r.app_id;
  json["title"] = r.title;
  json["artist"] = r.artist;
  json["album"] = r.album;
  json["playback"] = playback_name(r.playback);
  json["timeline"] = Json{{"startUs", r.timeline.start_us},
                          {"endUs", r.timeline.end_us},
                          {"positionUs", r.timeline.position_us},
                          {"positionAtMs", json::or_null(r.timeline.position_at_ms)}};
  json["canPlay"] = r.can_play;
  json["canPause"] = r.can_pause;
  json["canPlayPause"] = r.can_play_pause;
  json["canNext"] = r.can_next;
  json["canPrevious"] = r.can_previous;
  json["readFails"] = s.read_fails;
  json["art"] = picture_json(s.art);
  json["icon"] = picture_json(s.icon);
  return json;
}

// --- what the worker sees ----------------------------------------------------------

Status FakeMediaSessions::watch_sessions(Notify changed) {
  std::lock_guard lock(mutex_);
  sessions_changed_ = std::move(changed);
  return Ok{};
}

void FakeMediaSessions::unwatch_sessions() {
  std::lock_guard lock(mutex_);
  sessions_changed_ = nullptr;
}

Result<std::optional<MediaSessionId>> FakeMediaSessions::current_session() {
  std::lock_guard lock(mutex_);
  return current_;
}

Status FakeMediaSessions::watch_session(const MediaSessionId& id, Notify updated) {
  std::lock_guard lock(mutex_);
  // Only a session that exists now can be watched, but the watch outlives it: set_sessions() does
  // not remove entries from watched_.
  if (!find(id)) return fail(ErrorCode::Other, fmt::format("no session {}", id));
  watched_[id] = std::move(updated);
  return Ok{};
}

void FakeMediaSessions::unwatch_session(const MediaSessionId& id) {
  std::lock_guard lock(mutex_);
  watched_.erase(id);
}

Result<MediaSessionReading> FakeMediaSessions::read_session(const MediaSessionId& id) {
  std::lock_guard lock(mutex_);
  // Counted before the lookup, so failed reads show in "reads" as well.
  ++reads_;
  const FakeMediaSession* session = find(id);
  if (!session) return fail(ErrorCode::Other, fmt::format("the session {} has gone", id));
  if (session->read_fails) return fail(ErrorCode::Other, fmt::format("the session {} could not be read", id));
  return session->reading;
}

Result<bool> FakeMediaSessions::control(const MediaSessionId& id, MediaAction action) {
  std::unique_lock lock(mutex_);
  // Recorded before the wait and before the id is checked, so a test can see a control that is
  // still hanging, or one for a session that is not there.
  controls_.emplace_back(id, action);
  // Waiting releases the mutex, so the other calls, including the set_control_answer() that ends
  // the wait, can proceed.
  answer_changed_.wait(lock, [this] { return answer_ != FakeControlAnswer::Hang; });
  // Looked up only after the wait, since set_sessions() may have replaced the sessions meanwhile.
  if (!find(id)) return fail(ErrorCode::Other, fmt::format("the session {} has gone", id));
  switch (answer_) {
    case FakeControlAnswer::Decline: return false;
    case FakeControlAnswer::Fail: return fail(ErrorCode::Other, "the app failed to answer");
    // Accept is what remains here, as the wait does not end on Hang.
    default: return true;
  }
}

Result<MediaImage> FakeMediaSessions::render_art(const std::string& thumbnail) {
  std::lock_guard lock(mutex_);
  for (const auto& session : sessions_) {
    if (session.reading.thumbnail == thumbnail && session.art) return *session.art;
  }
  return fail(ErrorCode::Other, fmt::format("no picture {}", thumbnail));
}

Result<MediaImage> FakeMediaSessions::render_app_icon(const std::string& app_id) {
  std::lock_guard lock(mutex_);
  for (const auto& session : sessions_) {
    // Several sessions may share an app id; one without an icon is passed over, so the first that
    // has one supplies it.
    if (session.reading.app_id == app_id && session.icon) return *session.icon;
  }
  return fail(ErrorCode::Other, fmt::format("no icon for {}", app_id));
}

namespace {

// Changes only A to Z, whatever the locale, so the bytes of UTF-8 letters outside ASCII stay
// intact: "App.EXE" becomes "app.exe".
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::vector<std::string> FakeMediaSessions::browser_window_titles(const std::string& program) {
  auto lower = ascii_lower;
  std::lock_guard lock(mutex_);
  std::vector<std::string> titles;
  for (const auto& window : browser_windows_) {
    // Windows without a title are left out, whereas browser_tab_names() keeps empty names.
    if (lower(window.program) == lower(program) && !window.title.empty()) titles.push_back(window.title);
  }
  return titles;
}

std::vector<std::string> FakeMediaSessions::browser_tab_names(const std::string& program) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& tab : browser_tabs_) {
    if (ascii_lower(tab.program) == ascii_lower(program)) names.push_back(tab.name);
  }
  return names;
}

// --- what a test scripts --------------------------------------------------------------

void FakeMediaSessions::set_sessions(std::vector<FakeMediaSession> sessions, std::optional<MediaSessionId> current) {
  // The callbacks are copied under the lock and called after it is released: the mutex is not
  // recursive, so a callback that went on to call read_session() would otherwise deadlock.
  std::vector<Notify> notify;
  {
    std::lock_guard lock(mutex_);
    sessions_ = std::move(sessions);
    current_ = std::move(current);
    if (sessions_changed_) notify.push_back(sessions_changed_);
    // Includes watches whose session is no longer in the list; a read in response then fails with
    // "has gone", which is how the watcher learns of it.
    for (const auto& [id, updated] : watched_) notify.push_back(updated);
  }
  for (const auto& n : notify) n();
}

void FakeMediaSessions::set_control_answer(FakeControlAnswer answer) {
  {
    std::lock_guard lock(mutex_);
    answer_ = answer;
  }
  // All are woken because several controls may hang at once. If the new answer is Hang, they find
  // their condition unmet and wait on.
  answer_changed_.notify_all();
}

// No watcher is called for this; the new titles are seen at the next query.
void FakeMediaSessions::set_browser_windows(std::vector<BrowserWindowTitle> windows) {
  std::lock_guard lock(mutex_);
  browser_windows_ = std::move(windows);
}

void FakeMediaSessions::set_browser_tabs(std::vector<BrowserTabName> tabs) {
  std::lock_guard lock(mutex_);
  browser_tabs_ = std::move(tabs);
}

Json FakeMediaSessions::to_json() const {
  // Held throughout, so the report is one consistent moment. fake_media_session_json() takes no
  // lock and can be called under it.
  std::lock_guard lock(mutex_);
  Json json = Json::object();
  json["watching"] = static_cast<bool>(sessions_changed_);
  Json watched = Json::array();
  for (const auto& [id, updated] : watched_) watched.push_back(id);
  json["watched"] = std::move(watched);
  json["current"] = tobri::json::or_null(current_);
  Json sessions = Json::array();
  for (const auto& s : sessions_) sessions.push_back(fake_media_session_json(s));
  json["sessions"] = std::move(sessions);
  Json controls = Json::array();
  for (const auto& [id, action] : controls_) {
    controls.push_back(Json{{"session", id}, {"action", kActions[static_cast<size_t>(action)]}});
  }
  json["controls"] = std::move(controls);
  json["reads"] = reads_;
  json["answer"] = kAnswers[static_cast<size_t>(answer_)];
  Json windows = Json::array();
  for (const auto& w : browser_windows_) windows.push_back(Json{{"program", w.program}, {"title", w.title}});
  json["browserWindows"] = std::move(windows);
  Json tabs = Json::array();
  for (const auto& t : browser_tabs_) tabs.push_back(Json{{"program", t.program}, {"name", t.name}});
  json["browserTabs"] = std::move(tabs);
  return json;
}

// The pointer leads into sessions_ and is valid only while the caller holds the lock, because
// set_sessions() replaces the vector. With duplicate ids the first session wins.
const FakeMediaSession* FakeMediaSessions::find(const MediaSessionId& id) const {
  for (const auto& session : sessions_) {
    if (session.id == id) return &session;
  }
  return nullptr;
}

}  // namespace tobri::fw::headless
