// GaldrumMode, when the galdrum's face shows on the pill: as each theme says,
// always, or never. Stored under `appearance.galdrum` as the bare word.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tobri::core::appearance {

enum class GaldrumMode : uint8_t {
  Theme,   // "theme": the face follows the theme
  Always,  // "always"
  Never,   // "never"
};

std::string_view galdrum_mode_name(GaldrumMode mode);
// The mode of an exact word ("theme", "always", "never"); none for anything else.
std::optional<GaldrumMode> galdrum_mode_from(std::string_view word);
// The mode a stored word stands for: an absent, empty or unknown word
// (letter case and blanks count) means always.
GaldrumMode stored_galdrum_mode(const std::optional<std::string_view>& stored);

}  // namespace tobri::core::appearance
