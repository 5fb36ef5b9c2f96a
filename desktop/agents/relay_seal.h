// Sealed queued calls: the arguments of a call that the cloud service kept
// for this PC arrive sealed to the device's X25519 key. The envelope is the
// unpadded base64url text of: the sender's ephemeral public key (32 bytes),
// an AES-GCM nonce (12), the AES-256-GCM ciphertext of the arguments' JSON
// text and its 16-byte tag. The AES key is HKDF-SHA256 of the X25519 shared
// secret, salted with the ephemeral key followed by the device's public key,
// with kSealLabel as its info.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tobri::desktop {

// The key derivation's info label; the sealing side uses the same bytes.
inline constexpr std::string_view kSealLabel = "tobri-agents-seal-v1";
static_assert(kSealLabel.size() == 20);

inline constexpr std::size_t kSealKeyBytes = 32;
inline constexpr std::size_t kSealNonceBytes = 12;
inline constexpr std::size_t kSealTagBytes = 16;
inline constexpr std::size_t kSealMinBytes = kSealKeyBytes + kSealNonceBytes + kSealTagBytes;  // 60
// A sealed text longer than this is refused unread (a relay message is far
// smaller anyway).
inline constexpr std::size_t kSealedTextMax = 1024 * 1024;

using SealKey = std::array<std::uint8_t, kSealKeyBytes>;

// Base64 with the URL- and filename-safe alphabet, without padding.
std::string base64url_encode(const std::uint8_t* data, std::size_t size);
// The strict reverse: any "=", any character outside the alphabet, a length
// that leaves one symbol in the last group, or leftover low bits that are not
// zero make it fail.
std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

// The sealed call's arguments, or none. A failure says nothing of which step
// failed: a bad text, a short envelope, a tag that does not match (sealed to
// another key, or altered) and a plaintext that is not one JSON value all
// answer none.
std::optional<nlohmann::json> open_sealed_call(std::string_view sealed, const SealKey& device_secret,
                                               const SealKey& device_public);

}  // namespace tobri::desktop
