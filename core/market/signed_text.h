// Signed marketplace text: a payload and a signature, both in unpadded
// URL-safe Base64 and joined by one ".", the Ed25519 signature made over the
// payload's Base64 characters. Opening one checks, in order, the size, the
// form, the signature and only then decodes the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace tobri::core::market {

// The largest signed text, counted after trimming.
inline constexpr std::size_t kMaxSignedTextBytes = 65'536;

// The decoded payload of `text`, whose signature verified with `public_key`.
// Leading and trailing Unicode White_Space is trimmed first. Refusals, all
// InvalidInput, in the order they are tested:
//   "signature too long"                      the trimmed text is over 65,536 bytes
//   "malformed signature"                     no "." or more than one; the signature
//                                             is not strict Base64 or not 64 bytes
//   "the marketplace signature doesn't match" the key is no Ed25519 key or the
//                                             signature does not verify
//   "malformed signature"                     the payload is not strict Base64
// Nothing of the payload is decoded before its signature verified.
Result<std::string> open_signed_text(std::string_view text,
                                     std::span<const std::uint8_t> public_key);

}  // namespace tobri::core::market
