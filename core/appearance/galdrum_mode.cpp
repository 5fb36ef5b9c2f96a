// The words of the galdrum mode.
#include "core/appearance/galdrum_mode.h"

namespace tobri::core::appearance {

// Maps each mode to its word and words back to modes by exact comparison, so a name given by
// galdrum_mode_name reads back as the same mode.
std::string_view galdrum_mode_name(GaldrumMode mode) {
  switch (mode) {
    case GaldrumMode::Theme:
      return "theme";
    case GaldrumMode::Never:
      return "never";
    case GaldrumMode::Always:
      break;
  }
  // Always breaks out of the switch to here, so a value outside the enumeration is named "always"
  // too.
  return "always";
}

std::optional<GaldrumMode> galdrum_mode_from(std::string_view word) {
  if (word == "theme") return GaldrumMode::Theme;
  if (word == "always") return GaldrumMode::Always;
  if (word == "never") return GaldrumMode::Never;
  return std::nullopt;
}

GaldrumMode stored_galdrum_mode(const std::optional<std::string_view>& stored) {
  if (!stored) return GaldrumMode::Always;
  return galdrum_mode_from(*stored).value_or(GaldrumMode::Always);
}

}  // namespace tobri::core::appearance
