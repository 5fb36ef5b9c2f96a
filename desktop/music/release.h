// The yt-dlp release on GitHub: the release check, the downloads, the
// published hash and the install of the tool into the tools folder. Log
// targets tobri_desktop_lib::music::release and tobri_desktop_lib::music.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/expected.h"
#include "desktop/music/state.h"

namespace tobri::desktop::music {

inline constexpr std::string_view kReleaseLog = "tobri_desktop_lib::music::release";
inline constexpr std::string_view kUnreachable = "Couldn't reach GitHub. Check your connection and try again.";
inline constexpr std::size_t kMaxReleaseJson = 2 * 1024 * 1024;
inline constexpr std::size_t kMaxSums = 65'536;
inline constexpr std::size_t kMaxExe = 64 * 1024 * 1024;

struct ReleaseInfo {
  std::string tag;
  std::string exe_url;
  std::string sums_url;
};

using Text = Expected<std::string, std::string>;

Expected<ReleaseInfo, std::string> fetch_ytdlp_release(const MusicState& music);
// The download address of the first asset of that name, when it lies under
// `prefix` (the release host's base URL and "/").
std::optional<std::string> find_release_asset(const nlohmann::json& release, std::string_view name,
                                              std::string_view prefix);
Text download_release_file(const MusicState& music, const std::string& url, std::size_t limit);
// The 64-character hash published for `name` in a SHA2-256SUMS text.
std::optional<std::string> find_published_hash(std::string_view sums, std::string_view name);
// Fetches, checks and stores the tool; the caller holds op_lock.
Expected<Ok, std::string> install_ytdlp(MusicState& music);

}  // namespace tobri::desktop::music
