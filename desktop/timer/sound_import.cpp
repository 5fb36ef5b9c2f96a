// Importing a custom timer sound into the sounds folder.
#include "desktop/timer/sound_import.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/base/ulid.h"
#include "desktop/timer/sound.h"
#include "framework/files.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWrongType = "Pick an MP3, WAV, OGG, FLAC or M4A file";

// Only A to Z change and other bytes pass through, so the result doesn't depend on the locale and
// multi-byte UTF-8 characters stay intact.
std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string cant_save(const std::error_code& ec) { return fmt::format("Can't save the sound: {}", ec.message()); }

// Removes every entry named custom.<anything> that is not a folder; failures
// are ignored.
void remove_custom_files(const fs::path& sounds) {
  // This code is for the walk alone: a folder that can't be opened means no pass at all, and a
  // failed step ends the loop. Entries use codes of their own, so one that can't be removed
  // doesn't stop the rest.
  std::error_code ec;
  for (fs::directory_iterator it(sounds, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The import's temporary copy starts with ".custom-import-", with the dot in front, so it
    // doesn't match and survives this sweep.
    if (name.rfind("custom.", 0) != 0) continue;
    std::error_code kind_ec;
    // symlink_status doesn't follow links, so a link to a folder counts as a link and is removed
    // itself, its target untouched.
    if (it->symlink_status(kind_ec).type() == fs::file_type::directory) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

}  // namespace

std::optional<std::string> sound_extension(const fs::path& file) {
  const std::string name = file.filename().string();
  if (name.empty() || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  const std::string extension = name.substr(dot + 1);
  if (core::to_valid_utf8(extension) != extension) return std::nullopt;
  const std::string lower = lower_ascii(extension);
  for (const char* accepted : kSoundExtensions) {
    if (lower == accepted) return lower;
  }
  return std::nullopt;
}

Expected<ImportedSound, std::string> import_sound_file(const fs::path& file, const fs::path& sounds) {
  const auto extension = sound_extension(file);
  if (!extension) return unexpected(std::string(kWrongType));

  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    return unexpected(fmt::format("Can't read that file: {}", std::error_code(errno, std::system_category()).message()));
  }
  if (static_cast<std::uintmax_t>(st.st_size) > kLargestSoundFile) {
    return unexpected(std::string("That file is too large (10 MB max)"));
  }
  auto decoded = sound::decode_sound_file(file);
  if (!decoded) return unexpected(std::move(decoded).error());
  // With an empty folder path the names below would be relative to the working directory.
  if (sounds.empty()) return unexpected(std::string("Sounds aren't ready yet"));

  std::error_code ec;
  fs::create_directories(sounds, ec);
  if (ec) return unexpected(cant_save(ec));
  // The copy sits in the target folder, so the rename stays on one file system.
  const fs::path temporary = sounds / (".custom-import-" + core::new_ulid());
  ec = fw::copy_whole_file(file, temporary);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return unexpected(cant_save(ec));
  }
  // The sweep comes before the rename, or it would delete the new file too. The lookup tries mp3
  // first, so an old custom.mp3 left here would win over a new custom.wav.
  remove_custom_files(sounds);
  // This fails if a folder holds the name, since the sweep skips folders.
  fs::rename(temporary, sounds / ("custom." + *extension), ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return unexpected(cant_save(ec));
  }
  const std::string name = file.filename().string();
  return ImportedSound{name.empty() ? "custom." + *extension : core::to_valid_utf8(name), std::move(decoded).value()};
}

}  // namespace tobri::desktop
