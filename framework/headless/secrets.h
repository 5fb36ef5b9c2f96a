// The headless bridge's secrets: random tokens, comparing them without
// leaking timing, and writing a file only its owner may read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "framework/types.h"

namespace tobri::fw::headless {

// `bytes` random bytes from OpenSSL's generator, as lower-case hex.
Result<std::string> random_hex(std::size_t bytes);

// Equal texts, compared in constant time for equal lengths.
bool same_secret(std::string_view a, std::string_view b);

// Writes `content` to `path` with mode 0600: into a new temporary file beside
// it (created 0600), then renamed over `path`.
Status write_private_file(const std::filesystem::path& path, std::string_view content);

}  // namespace tobri::fw::headless
