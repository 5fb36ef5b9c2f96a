// Minisign signatures (Ed25519), as the updater's configuration and the
// update service give them: the Base64 text of a whole minisign public-key
// file, and the Base64 text of a whole signature file. Verified with OpenSSL.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/types.h"

namespace tobri::fw::minisign {

// Bounds of the texts read here; longer ones are refused before decoding.
inline constexpr std::size_t kMaxKeyText = 1024;
inline constexpr std::size_t kMaxSignatureText = 4096;

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// The Base64 text of a public-key file: an "untrusted comment: " line, then
// the Base64 of "Ed", the 8-byte key id and the 32-byte Ed25519 key.
Result<PublicKey> parse_public_key(std::string_view base64_text);

// Checks `data` against the Base64 text of a signature file: an "untrusted
// comment: " line; the Base64 of the algorithm ("Ed": the data signed as it
// is; "ED": its BLAKE2b-512 digest signed), the key id and the 64-byte
// signature; a "trusted comment: " line; the Base64 of the signature over the
// first signature and the trusted comment. The key ids must match and both
// signatures must verify.
Status verify(const PublicKey& key, std::string_view data, std::string_view signature_base64_text);

// Standard Base64 with padding (white space not allowed); none when the text
// is not that.
std::optional<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

}  // namespace tobri::fw::minisign
