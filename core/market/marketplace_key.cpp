// The marketplace public key, turned from the build's hexadecimal text into
// its 32 bytes at compile time.
#include "core/market/marketplace_key.h"

#include <string_view>

#ifndef TOBRI_MARKET_PUBLIC_KEY_HEX
#error "TOBRI_MARKET_PUBLIC_KEY_HEX must be defined by the build"
#endif

namespace tobri::core::market {
namespace {

// Decodes the key's hexadecimal text at compile time, so a malformed value stops the build and no
// decoding is left for run time. The text is checked as a whole first, then its digit pairs become
// bytes, and callers share one constant by reference.
constexpr int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool is_key_text(std::string_view hex) {
  if (hex.size() != 64) return false;
  for (const char c : hex) {
    if (nibble(c) < 0) return false;
  }
  return true;
}

constexpr PublicKey key_from_hex(std::string_view hex) {
  PublicKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    // The first digit of a pair is the high half: "a7" gives 10 * 16 + 7 = 167.
    key[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) * 16 + nibble(hex[2 * i + 1]));
  }
  return key;
}

constexpr std::string_view kKeyHex = TOBRI_MARKET_PUBLIC_KEY_HEX;
// key_from_hex relies on this check: it would work the -1 of a bad digit into a wrong byte.
static_assert(is_key_text(kKeyHex), "the marketplace public key must be 64 hexadecimal digits");
constexpr PublicKey kKey = key_from_hex(kKeyHex);

}  // namespace

const PublicKey& marketplace_public_key() { return kKey; }

}  // namespace tobri::core::market
