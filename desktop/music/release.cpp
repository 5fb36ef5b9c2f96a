/*
 * Finds the newest yt-dlp release, checks the download against its published hash and puts it in
 * the tools folder. The install runs as a chain in which each step needs the one before: the
 * release gives two addresses, the hash list gives the expected hash, and only a download that
 * matches it is written to disk. Any failure ends the chain with a text for the user, while the
 * detail goes to the log. The shared release record changes only after the tool and its version
 * are stored.
 */
#include "desktop/music/release.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/base/digest.h"
#include "core/base/text.h"
#include "core/json/convert.h"
#include "core/json/parse.h"
#include "framework/log.h"

namespace tobri::desktop::music {
namespace fs = std::filesystem;
namespace {

// Every network or format failure gets the same text for the user; only the log tells them apart.
std::string release_error(std::string_view detail) {
  log::warn(kReleaseLog, "yt-dlp release: {}", detail);
  return std::string(kUnreachable);
}

std::string save_error(std::string_view detail) {
  log::error(kMusicLog, "installing yt-dlp: {}", detail);
  return "Couldn't save yt-dlp to disk.";
}

// Writes the whole text to a file created or truncated with `mode`.
std::optional<std::string> write_file(const fs::path& path, std::string_view bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return std::string(std::strerror(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    // A write may take only part of the bytes, so the loop goes on from what was written, and a
    // call interrupted by a signal is simply repeated.
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The error number is kept before closing, since close may change it.
      const int error = errno;
      ::close(fd);
      return std::string(std::strerror(error));
    }
    written += static_cast<std::size_t>(n);
  }
  // The mode given to open is cut down by the umask and ignored when the file already exists, so
  // it is set again here to hold in both cases.
  if (::fchmod(fd, mode) != 0) {
    const int error = errno;
    ::close(fd);
    return std::string(std::strerror(error));
  }
  // Some file systems report a failed write only on close, so its result counts as well.
  if (::close(fd) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

}  // namespace

// The first asset with the name decides. If its address is missing or does not start with the
// prefix, the answer is none, even when a later asset of the same name would fit.
std::optional<std::string> find_release_asset(const nlohmann::json& release, std::string_view name,
                                              std::string_view prefix) {
  const auto assets = release.find("assets");
  if (assets == release.end() || !assets->is_array()) return std::nullopt;
  for (const nlohmann::json& asset : *assets) {
    if (!asset.is_object()) continue;
    const auto n = asset.find("name");
    if (n == asset.end() || !n->is_string() || n->get_ref<const std::string&>() != name) continue;
    const auto url = asset.find("browser_download_url");
    if (url != asset.end() && url->is_string() && url->get_ref<const std::string&>().starts_with(prefix)) {
      return url->get<std::string>();
    }
    return std::nullopt;
  }
  return std::nullopt;
}

Expected<ReleaseInfo, std::string> fetch_ytdlp_release(const MusicState& music) {
  net::Request request;
  request.url = music.peers.github_api + "/repos/yt-dlp/yt-dlp/releases/latest";
  request.headers = {{"Accept", "application/vnd.github+json"}};
  request.max_body = kMaxReleaseJson;
  auto answer = music.release_agent.send(request);
  if (!answer) return unexpected(release_error(answer.error().message));
  if (answer->status != 200) return unexpected(release_error(fmt::format("GitHub answered {}", answer->status)));
  auto parsed = json::parse(answer->body);
  if (!parsed) return unexpected(release_error(parsed.error().to_string()));
  const nlohmann::json release = json::to_nlohmann(*parsed);
  auto shape = [] { return unexpected(release_error("unexpected release shape")); };
  if (!release.is_object()) return shape();
  const auto tag = release.find("tag_name");
  if (tag == release.end() || !tag->is_string()) return shape();
  ReleaseInfo info;
  // Trimmed before the check, so white space around the tag is accepted but never reaches the
  // version file.
  info.tag = std::string(core::trim_white_space(tag->get_ref<const std::string&>()));
  if (!is_valid_version(info.tag)) return shape();
  // The slash ends the host part, so an address on a longer host name that merely begins the same
  // does not match.
  const std::string prefix = music.peers.github + "/";
  auto exe = find_release_asset(release, kExeAsset, prefix);
  auto sums = find_release_asset(release, "SHA2-256SUMS", prefix);
  if (!exe || !sums) return shape();
  info.exe_url = std::move(*exe);
  info.sums_url = std::move(*sums);
  return info;
}

Text download_release_file(const MusicState& music, const std::string& url, std::size_t limit) {
  net::Request request;
  request.url = url;
  request.max_body = limit;
  // Release downloads move on to the host that stores the files.
  request.max_redirects = 10;
  auto answer = music.release_agent.send(request);
  if (!answer) {
    if (answer.error().kind == net::FailureKind::TooLarge) return unexpected(release_error("download too large"));
    return unexpected(release_error(answer.error().message));
  }
  if (answer->status != 200) return unexpected(release_error(fmt::format("GitHub answered {}", answer->status)));
  return std::move(answer->body);
}

// Returns the hash in small letters, or none. A line whose name fits but whose hash is not 64
// characters long is passed over, and a later line can still match.
std::optional<std::string> find_published_hash(std::string_view sums, std::string_view name) {
  while (!sums.empty()) {
    const std::size_t end = sums.find('\n');
    std::string_view line = sums.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A last line without a newline is still read; the rest then becomes empty and ends the loop.
    sums = end == std::string_view::npos ? std::string_view() : sums.substr(end + 1);
    // Split at the first white-space character.
    std::size_t split = std::string_view::npos;
    for (const core::Utf8Char ch : core::utf8_chars(line)) {
      if (core::is_blank(core::bytes_of(line, ch))) {
        split = ch.offset;
        break;
      }
    }
    if (split == std::string_view::npos) continue;
    const std::string_view hash = line.substr(0, split);
    // The name is everything after the hash with the white space trimmed, so a name with blanks
    // inside stays whole. The stars stripped next are the binary-mode mark that sha256sum puts
    // before a name.
    std::string_view file = core::trim_white_space(line.substr(split));
    while (!file.empty() && file.front() == '*') file.remove_prefix(1);
    if (file == name && hash.size() == 64) {
      std::string lower(hash);
      for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      return lower;
    }
  }
  return std::nullopt;
}

Expected<Ok, std::string> install_ytdlp(MusicState& music) {
  auto release = fetch_ytdlp_release(music);
  if (!release) return unexpected(std::move(release).error());
  auto sums = download_release_file(music, release->sums_url, kMaxSums);
  if (!sums) return unexpected(std::move(sums).error());
  if (!core::is_valid_utf8(*sums)) return unexpected(release_error("the hash list is not UTF-8"));
  // The hash is looked up before the tool is fetched, so a release without one costs no large
  // download.
  auto expected = find_published_hash(*sums, kExeAsset);
  if (!expected) return unexpected(release_error(fmt::format("no hash for {}", kExeAsset)));
  auto exe = download_release_file(music, release->exe_url, kMaxExe);
  if (!exe) return unexpected(std::move(exe).error());
  if (core::sha256_hex(*exe) != *expected) {
    log::error(kReleaseLog, "yt-dlp {} failed its hash check", release->tag);
    return unexpected(std::string("The download didn't match its published hash, so it wasn't used."));
  }
  std::error_code ec;
  fs::create_directories(music.tools_dir, ec);
  if (ec) return unexpected(save_error(ec.message()));
  // The part file lies in the same folder as the tool, so the rename stays on one file system and
  // replaces the old tool in one step. A write that fails halfway leaves the installed tool
  // untouched.
  const fs::path part = music.tools_dir / kPartName;
  if (auto failed = write_file(part, *exe, 0755)) return unexpected(save_error(*failed));
  {
    // Held over both the rename and the version file, so code that takes the same lock does not
    // run between the two.
    std::unique_lock lock(music.exe_lock);
    fs::rename(part, music.exe_path(), ec);
    if (ec) return unexpected(save_error(ec.message()));
    if (auto failed = write_file(music.tools_dir / kVersionName, release->tag, 0644)) {
      return unexpected(save_error(*failed));
    }
  }
  log::info(kMusicLog, "yt-dlp {} installed", release->tag);
  // Taken only now, so the downloads do not hold up readers of the release record. The install
  // also counts as a release check, hence the new check time.
  std::lock_guard lock(music.release_mutex);
  music.release.latest = release->tag;
  music.release.checked_at_ms = music.now_ms();
  return Ok{};
}

}  // namespace tobri::desktop::music
