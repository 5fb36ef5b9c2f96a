// Strict decoding of unpadded URL-safe Base64 (the alphabet A–Z, a–z, 0–9,
// "-" and "_"), the form the marketplace writes its signed texts in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tobri::core::market {

// The bytes that `text` encodes, or none when it is not strictly in the form:
// a character outside the alphabet (so "+", "/", "=" and white space too), a
// length that leaves one character over (length % 4 == 1), or a last
// character whose unused low bits are not zero. The empty text decodes to no
// bytes.
std::optional<std::string> decode_base64url(std::string_view text);

}  // namespace tobri::core::market
