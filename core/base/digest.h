// Digests of bytes, as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tobri::core {

// The SHA-256 digest as 64 lower-case hexadecimal digits, high nibble first;
// none only when OpenSSL cannot compute it.
std::optional<std::string> sha256_hex(std::string_view bytes);

}  // namespace tobri::core
