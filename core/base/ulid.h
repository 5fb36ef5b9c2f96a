// Row ids: ULIDs, 128 bits written as 26 Crockford base32 characters. The top
// 48 bits are the Unix time in milliseconds, the low 80 bits are random.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tobri::core {

using UlidRandom = std::array<uint8_t, 10>;  // the 80 random bits, most significant first

// A new id: the time read straight from the system clock (not from a service's
// Clock), the random bits from OpenSSL's RAND_bytes. Ids made in the same
// millisecond share their first 10 characters and are not ordered among
// themselves. Safe from any thread. Throws std::runtime_error only when the
// secure random source fails, which leaves no way to make an id.
std::string new_ulid();

// The 26-character text of the ULID made of the low 48 bits of ms and the
// random bytes, in the alphabet "0123456789ABCDEFGHJKMNPQRSTVWXYZ", most
// significant bits first (the first character carries the top 3 bits).
std::string encode_ulid(uint64_t ms, const UlidRandom& random);

}  // namespace tobri::core
