// The single gate for every manifest that enters the system: reading, then
// every rule in a fixed order, stopping at the first one broken. Also the
// rules other parts reuse: plug-in ids, versions and relative paths.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/plugins/manifest.h"

namespace tobri::core::plugins {

// The manifest as read, its permissions grown by those that the scopes of
// used built-in services stand for; or InvalidInput "manifest.json: " and the
// sentence of the first rule the text breaks (a reader refusal included).
Result<Manifest> validate_manifest(std::string_view text);

// InvalidInput with the text "manifest.json: {message}".
CoreError manifest_error(std::string_view message);

// At most 100 bytes; at least two "."-separated labels of 1–40 bytes of a–z,
// 0–9 and "-", none beginning with "-".
bool is_valid_plugin_id(std::string_view id);

// MAJOR.MINOR.PATCH with an optional "-suffix". Versions order by major,
// minor, patch, then a pre-release before the release; the suffix's text
// takes no part (1.0.0-alpha and 1.0.0-beta are equal).
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  bool release = true;  // false when the text had a "-" suffix
  friend auto operator<=>(const Version&, const Version&) = default;
};

// Three "."-separated parts of ASCII digits that fit in 64 bits (leading
// zeros allowed), optionally followed by "-" and a non-empty suffix.
std::optional<Version> parse_version(std::string_view text);

// 1–200 bytes, no "\" and no ":", and no empty, "." or ".." segment between
// "/"s (so no leading, trailing or doubled "/").
bool is_safe_relative_path(std::string_view path);

}  // namespace tobri::core::plugins
