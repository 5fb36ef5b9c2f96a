// ULID encoding and the making of new ids.
#include "core/base/ulid.h"

#include <stdexcept>

#include <openssl/rand.h>

#include "core/base/clock.h"

namespace tobri::core {

std::string encode_ulid(uint64_t ms, const UlidRandom& random) {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  unsigned __int128 value = ms & ((uint64_t{1} << 48) - 1);
  for (uint8_t byte : random) value = (value << 8) | byte;
  // 26 characters hold 130 bits; the two bits above the 128 are zero.
  std::string out(26, '0');
  for (int i = 25; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kAlphabet[static_cast<unsigned>(value & 31)];
    value >>= 5;
  }
  return out;
}

std::string new_ulid() {
  const int64_t now = system_unix_ms();
  UlidRandom random{};
  // RAND_bytes draws from OpenSSL's thread-safe DRBG, seeded from the system.
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    throw std::runtime_error("the secure random source failed");
  }
  return encode_ulid(static_cast<uint64_t>(now), random);
}

}  // namespace tobri::core
