// Names that libstdc++'s std::hash<std::string_view> gives one and the same
// value, for the tests and benchmarks of readers that index names by a hash.
// That hash (_Hash_bytes, a MurmurHash2 with a fixed seed) mixes each 8-byte
// block with steps that can all be undone, so for any first block the second
// block that leads to a chosen value can be worked out: a 16-byte name is a
// first block of our choosing and that second block, kept when all its bytes
// are ASCII (about one try in 256).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tobri::json::testing {
namespace colliding_detail {

inline constexpr std::uint64_t kMul = (std::uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
inline constexpr std::uint64_t kSeed = 0xc70f6907;

// The inverse of kMul modulo 2^64 (Newton's iteration; kMul is odd).
constexpr std::uint64_t inverse(std::uint64_t a) {
  std::uint64_t x = a;
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}
inline constexpr std::uint64_t kMulInverse = inverse(kMul);
static_assert(kMul * kMulInverse == 1);

constexpr std::uint64_t shift_mix(std::uint64_t v) { return v ^ (v >> 47); }
// shift_mix undoes itself: the top 47 bits are unchanged, so v >> 47 is known.
constexpr std::uint64_t unshift_mix(std::uint64_t v) { return v ^ (v >> 47); }

constexpr std::uint64_t mix_block(std::uint64_t block) { return shift_mix(block * kMul) * kMul; }
constexpr std::uint64_t unmix_block(std::uint64_t mixed) { return unshift_mix(mixed * kMulInverse) * kMulInverse; }

inline std::uint64_t load(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace colliding_detail

// `count` distinct 16-byte ASCII names without NUL bytes that
// std::hash<std::string_view> gives one value, the same names every time.
// They may hold control characters, quotes and backslashes: `quoted` writes
// one as a JSON string.
inline std::vector<std::string> colliding_names(std::size_t count) {
  using namespace colliding_detail;
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";
  // The state after both blocks of a 16-byte name, before the final mixing,
  // that every name reaches.
  const std::uint64_t start = kSeed ^ (16 * kMul);
  const std::uint64_t target = 0x746f627269ull;
  std::vector<std::string> names;
  names.reserve(count);
  std::string name(16, ' ');
  for (std::uint64_t n = 0; names.size() < count; ++n) {
    // The first block: n in base 64, so no two names share it.
    for (std::size_t i = 0; i < 8; ++i) name[i] = kDigits[(n >> (6 * i)) & 63];
    const std::uint64_t after_first = (start ^ mix_block(load(name.data()))) * kMul;
    const std::uint64_t second = unmix_block((target * kMulInverse) ^ after_first);
    if ((second & 0x8080808080808080ull) != 0) continue;  // not ASCII: most tries end here
    std::memcpy(name.data() + 8, &second, 8);
    if (name.find('\0') == std::string::npos) names.push_back(name);
  }
  return names;
}

// An ASCII name as a JSON string, quotes included.
inline std::string quoted(const std::string& name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "\"";
  for (const char c : name) {
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      text += "\\u00";
      text += kHex[(c >> 4) & 15];
      text += kHex[c & 15];
    } else {
      text += c;
    }
  }
  return text += '"';
}

}  // namespace tobri::json::testing
