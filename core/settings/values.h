// The text forms of setting values shared by every owner of a key: flags as
// "true" / "false", read as on only when exactly "true".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tobri::core::settings {

inline constexpr std::string_view kFlagOn = "true";
inline constexpr std::string_view kFlagOff = "false";

// On only for exactly "true"; "TRUE", "1", " true", the empty text and an
// absent key are all off.
inline bool flag_is_on(std::string_view stored) { return stored == kFlagOn; }
inline bool flag_is_on(const std::optional<std::string>& stored) {
  return stored.has_value() && flag_is_on(std::string_view(*stored));
}

// The text a flag is stored as.
inline std::string_view flag_text(bool on) { return on ? kFlagOn : kFlagOff; }

}  // namespace tobri::core::settings
