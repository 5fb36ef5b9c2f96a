// The custom timer sound taken from a file the user picked: the checks of
// its type, size and content, its copy into the sounds folder as the one
// custom.<ext>, and the refreshed decoded sound. The messages are the ones
// the page shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/expected.h"
#include "desktop/timer/sound.h"

namespace tobri::desktop {

// The accepted extensions, in this order; compared without ASCII case.
inline constexpr const char* kSoundExtensions[] = {"mp3", "wav", "ogg", "flac", "m4a", "aac"};
// Files up to this size (inclusive) are accepted.
inline constexpr std::uintmax_t kLargestSoundFile = 10485760;

// The lower-cased extension of the file's name when it is one of the six:
// the text after the name's last dot, where a name without a dot, whose only
// dot comes first, or "..", has none.
std::optional<std::string> sound_extension(const std::filesystem::path& file);

// A picked file made the custom sound: the name to show (the file's name,
// made valid UTF-8) and what was decoded.
struct ImportedSound {
  std::string name;
  sound::DecodedSound sound;
};

// Checks the picked file (extension, size, a whole decode) and makes it the
// one custom sound of the folder `sounds`. Answers what was imported, for
// the caller to keep the decoded sound, or the page's message:
// "Pick an MP3, WAV, OGG, FLAC or M4A file", "Can't read that file: {}",
// "That file is too large (10 MB max)", the decoder's message, "Sounds aren't
// ready yet" (an empty `sounds`), "Can't save the sound: {}".
//
// The file is copied under a temporary name first; only when that worked is
// every custom.* removed and the copy renamed into place. So a failed copy
// keeps the old sound, and no two custom files are ever left.
Expected<ImportedSound, std::string> import_sound_file(const std::filesystem::path& file,
                                                       const std::filesystem::path& sounds);

}  // namespace tobri::desktop
