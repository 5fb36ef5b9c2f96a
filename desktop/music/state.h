// MusicState, the one shared state of the music back end, and the status of
// the yt-dlp tool: its version rules, the installed-tool test and the event
// "music://status". Log target tobri_desktop_lib::music.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/music/track.h"
#include "framework/app.h"
#include "net/http_client.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop::music {

using core::music::MusicTrack;

inline constexpr std::string_view kMusicLog = "tobri_desktop_lib::music";
inline constexpr std::string_view kNotInstalled = "Get YT Music in Settings \xe2\x86\x92 Media first.";
inline constexpr std::string_view kNotASong = "That isn't a YT Music song.";
inline constexpr std::string_view kStatusEvent = "music://status";

// The tool's files in the tools folder. On Linux the tool is the release's
// standalone Linux asset, stored executable under a name without ".exe".
inline constexpr std::string_view kExeName = "yt-dlp";
inline constexpr std::string_view kVersionName = "yt-dlp.version";
inline constexpr std::string_view kPartName = "yt-dlp.part";
// The version file is read whole up to this size (a version is at most 32
// bytes, with white space around it); a longer file holds no version.
inline constexpr std::size_t kMaxVersionFileBytes = 64 * 1024;
// The release asset that is the tool on this platform.
inline constexpr std::string_view kExeAsset = "yt-dlp_linux";

// The outside services' base URLs (https, no trailing "/"): the built-in
// ones, or the environment's TOBRI_YTMUSIC_URL, TOBRI_LRCLIB_URL,
// TOBRI_GITHUB_API_URL and TOBRI_GITHUB_URL, trimmed as the marketplace's is.
struct Peers {
  std::string ytmusic;
  std::string lrclib;
  std::string github_api;
  std::string github;
  static Peers from_environment();
};

// A reader-writer lock on which a waiting writer goes before new readers, so
// that yt-dlp runs cannot starve an install's swap or a removal.
class WriterFirstLock {
 public:
  WriterFirstLock();
  ~WriterFirstLock();
  WriterFirstLock(const WriterFirstLock&) = delete;
  WriterFirstLock& operator=(const WriterFirstLock&) = delete;
  void lock();
  void unlock();
  void lock_shared();
  void unlock_shared();

 private:
  pthread_rwlock_t lock_;
};

enum class YtDlpBusy { None, Installing, Updating };

struct ReleaseCheck {
  std::optional<int64_t> checked_at_ms;
  std::optional<std::string> latest;
  bool auto_check_running = false;
  YtDlpBusy busy = YtDlpBusy::None;
};

struct YtDlpStatus {
  std::optional<std::string> installed;
  std::optional<std::string> latest;
  bool update_available = false;
  YtDlpBusy busy = YtDlpBusy::None;
  std::optional<int64_t> checked_at_ms;
};

struct CachedStream {
  std::string url;
  std::optional<int64_t> expires_at_ms;
};

struct ForYouEntry {
  std::vector<std::string> seeds;
  std::vector<MusicTrack> tracks;
  uint64_t fetched_at_ms = 0;
};

struct LyricLine {
  int64_t at_ms = 0;
  std::string text;
};

struct Lyrics {
  std::vector<LyricLine> synced;
  std::optional<std::string> plain;
  bool instrumental = false;
};

struct MusicState {
  MusicState(fw::AppHandle app, std::shared_ptr<core::Core> core, std::filesystem::path tools_dir, Peers peers);

  fw::AppHandle app;
  std::shared_ptr<core::Core> core;
  std::filesystem::path tools_dir;
  net::HttpClient release_agent;
  net::HttpClient music_agent;
  net::HttpClient lyrics_agent;
  Peers peers;

  std::mutex release_mutex;
  ReleaseCheck release;
  std::mutex streams_mutex;
  std::unordered_map<std::string, CachedStream> streams;
  std::mutex for_you_mutex;
  std::optional<ForYouEntry> for_you;
  std::mutex lyrics_mutex;
  std::deque<std::pair<std::string, std::optional<Lyrics>>> lyrics;

  WriterFirstLock exe_lock;
  std::mutex op_lock;

  std::filesystem::path exe_path() const { return tools_dir / kExeName; }
  // Unix milliseconds on the app's clock.
  int64_t now_ms() const;
};

// 1 to 32 bytes of dot-separated unsigned 32-bit decimal numbers, each with an
// optional leading "+".
bool is_valid_version(std::string_view text);
std::vector<uint32_t> version_numbers(std::string_view text);
bool is_newer_version(std::string_view a, std::string_view b);

// True when the path names a regular file (links followed).
bool is_tool_file(const std::filesystem::path& path);

// The installed version, "unknown" for an executable of unknown version, or
// none when the executable is missing or not a regular file.
std::optional<std::string> installed_ytdlp_version(const MusicState& music);

YtDlpStatus ytdlp_status(MusicState& music);
nlohmann::ordered_json status_json(const YtDlpStatus& status);
// Emits "music://status" with the current status; a failure is only logged.
void emit_music_status(MusicState& music);

}  // namespace tobri::desktop::music
