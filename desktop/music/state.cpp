/*
 * Builds the shared music state with its HTTP clients and lock, and works out the status of the
 * yt-dlp tool. The installed version is read from disk on each request, while the latest release
 * and the running operation come from MusicState::release under release_mutex. ytdlp_status joins
 * the two, status_json gives them their wire form, and emit_music_status sends that to the app as
 * an event. Version strings are compared number by number, not as text.
 */
#include "desktop/music/state.h"

#include <cstdlib>
#include <system_error>

#include "core/base/text.h"
#include "core/json/convert.h"
#include "framework/log.h"
#include "net/api_url.h"

namespace tobri::desktop::music {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Keeps an unset variable apart from one set to an empty string; the null test is also needed
// because a string_view cannot be made from a null pointer.
std::string peer_url(const char* variable, std::string_view builtin) {
  const char* value = std::getenv(variable);
  std::optional<std::string_view> given;
  if (value != nullptr) given = std::string_view(value);
  return net::market_base_url_from(given, builtin);
}

net::HttpClient agent(std::string user_agent, std::chrono::milliseconds timeout, std::size_t max_body) {
  net::ClientOptions options;
  options.user_agent = std::move(user_agent);
  options.timeout = timeout;
  options.max_body = max_body;
  return net::HttpClient(std::move(options));
}

// Null stands for no operation, which status_json turns into JSON null.
const char* busy_name(YtDlpBusy busy) {
  switch (busy) {
    case YtDlpBusy::Installing: return "installing";
    case YtDlpBusy::Updating: return "updating";
    case YtDlpBusy::None: break;
  }
  return nullptr;
}

// One number of a version: an optional "+", then digits, at most 4294967295.
std::optional<uint32_t> version_number(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : part) {
    if (!core::is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // Checked after every digit, so value never exceeds 42949672959 and the 64-bit arithmetic
    // cannot wrap, however long the part is.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Calls f for each piece between dots, at least once even for empty text. Empty pieces are passed
// too, which is how "1..2" and "1." come to be rejected by is_valid_version.
template <class F>
void each_part(std::string_view text, F&& f) {
  for (;;) {
    const std::size_t dot = text.find('.');
    f(text.substr(0, dot));
    if (dot == std::string_view::npos) return;
    text.remove_prefix(dot + 1);
  }
}

}  // namespace

Peers Peers::from_environment() {
  return Peers{peer_url("TOBRI_YTMUSIC_URL", "https://music.youtube.com"),
               peer_url("TOBRI_LRCLIB_URL", "https://lrclib.net"),
               peer_url("TOBRI_GITHUB_API_URL", "https://api.github.com"),
               peer_url("TOBRI_GITHUB_URL", "https://github.com")};
}

// Uses the glibc kind that really prefers writers; PTHREAD_RWLOCK_PREFER_WRITER_NP still lets
// readers go first. In return, a thread holding the shared lock must not take it again: with a
// writer waiting, it would deadlock.
WriterFirstLock::WriterFirstLock() {
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  pthread_rwlock_init(&lock_, &attr);
  pthread_rwlockattr_destroy(&attr);
}
WriterFirstLock::~WriterFirstLock() { pthread_rwlock_destroy(&lock_); }
// The four method names are those that std::lock_guard, std::unique_lock and std::shared_lock
// call.
void WriterFirstLock::lock() { pthread_rwlock_wrlock(&lock_); }
void WriterFirstLock::unlock() { pthread_rwlock_unlock(&lock_); }
void WriterFirstLock::lock_shared() { pthread_rwlock_rdlock(&lock_); }
void WriterFirstLock::unlock_shared() { pthread_rwlock_unlock(&lock_); }

// Each client has its own time-out and body limit. The music client's 8 MiB is the same figure as
// kMaxApiAnswer, which post_music_api sets on its requests; change the two together.
MusicState::MusicState(fw::AppHandle app_handle, std::shared_ptr<core::Core> core_state, fs::path tools,
                       Peers peer_urls)
    : app(std::move(app_handle)),
      core(std::move(core_state)),
      tools_dir(std::move(tools)),
      release_agent(agent("TobriGaldrum/0.2.2", 120s, 64 * 1024 * 1024)),
      music_agent(agent("", 15s, 8 * 1024 * 1024)),
      lyrics_agent(agent("Tobri Galdrum (https://tobri-galdrum.app)", 10s, 8 * 1024 * 1024)),
      peers(std::move(peer_urls)) {}

int64_t MusicState::now_ms() const { return app.time()->now_ms(); }

bool is_valid_version(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  bool valid = true;
  each_part(text, [&](std::string_view part) { valid = valid && version_number(part).has_value(); });
  return valid;
}

// Parts that are not numbers are skipped, so "1.x.3" gives 1 and 3, and "unknown" gives an empty
// list.
std::vector<uint32_t> version_numbers(std::string_view text) {
  std::vector<uint32_t> numbers;
  each_part(text, [&](std::string_view part) {
    if (auto n = version_number(part)) numbers.push_back(*n);
  });
  return numbers;
}

// The first differing number decides: 2025.01.15 is newer than 2024.12.30, and "01" equals "1". If
// one list is a prefix of the other, the longer is newer; equal versions give false.
bool is_newer_version(std::string_view a, std::string_view b) {
  const auto na = version_numbers(a);
  const auto nb = version_numbers(b);
  for (std::size_t i = 0; i < na.size() && i < nb.size(); ++i) {
    if (na[i] != nb[i]) return na[i] > nb[i];
  }
  return na.size() > nb.size();
}

bool is_tool_file(const fs::path& path) {
  std::error_code ec;
  // The error_code overload makes a missing or unreadable path return false instead of throwing.
  return fs::is_regular_file(fs::status(path, ec));
}

// The executable alone decides whether the tool counts as installed; a missing or malformed
// version file only makes the version "unknown".
std::optional<std::string> installed_ytdlp_version(const MusicState& music) {
  if (!is_tool_file(music.exe_path())) return std::nullopt;
  std::string text;
  // The "e" flag closes the file on exec, so child processes do not inherit it.
  if (FILE* f = std::fopen((music.tools_dir / kVersionName).c_str(), "rbe")) {
    char buffer[256];
    // A version is at most 32 bytes; more than a buffer's worth is no version.
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
    std::fclose(f);
    text.assign(buffer, n);
  }
  if (!core::is_valid_utf8(text)) text.clear();
  const std::string_view trimmed = core::trim_white_space(text);
  if (is_valid_version(trimmed)) return std::string(trimmed);
  return std::string("unknown");
}

// Reads the disk before taking release_mutex, so file access does not hold up other users of the
// lock. The caller must not hold that mutex already, as it is not recursive.
YtDlpStatus ytdlp_status(MusicState& music) {
  YtDlpStatus status;
  status.installed = installed_ytdlp_version(music);
  std::lock_guard lock(music.release_mutex);
  status.latest = music.release.latest;
  status.busy = music.release.busy;
  status.checked_at_ms = music.release.checked_at_ms;
  if (status.installed && status.latest) {
    // Needs both versions. A tool of unknown version counts as outdated as soon as a latest
    // release is known.
    status.update_available = *status.installed == "unknown" || is_newer_version(*status.latest, *status.installed);
  }
  return status;
}

nlohmann::ordered_json status_json(const YtDlpStatus& s) {
  using J = nlohmann::ordered_json;
  J j;
  j["installed"] = json::or_null(s.installed);
  j["latest"] = json::or_null(s.latest);
  j["updateAvailable"] = s.update_available;
  const char* busy = busy_name(s.busy);
  // A null char pointer must not reach the JSON string constructor, so the null case is written
  // out.
  j["busy"] = busy ? J(busy) : J(nullptr);
  j["checkedAtMs"] = json::or_null(s.checked_at_ms);
  return j;
}

// The status is complete and release_mutex free again before the event goes out.
void emit_music_status(MusicState& music) {
  const nlohmann::ordered_json payload = status_json(ytdlp_status(music));
  if (auto sent = music.app.emit(std::string(kStatusEvent), payload); !sent) {
    log::warn(kMusicLog, "emit {}: {}", kStatusEvent, sent.error().message);
  }
}

}  // namespace tobri::desktop::music
