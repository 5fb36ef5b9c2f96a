// The marketplace's Ed25519 public key, fixed when the program is built (the
// CMake cache value TOBRI_MARKET_PUBLIC_KEY, 64 hexadecimal digits). It
// verifies every signed text the marketplace sends.
#pragma once

#include <array>
#include <cstdint>

namespace tobri::core::market {

using PublicKey = std::array<std::uint8_t, 32>;

const PublicKey& marketplace_public_key();

}  // namespace tobri::core::market
