// The strict unpadded URL-safe Base64 decoder: four characters give three
// bytes, and a final group of two or three characters gives one or two bytes
// with its spare bits required to be zero.
#include "core/market/base64url.h"

#include <array>
#include <cstdint>

namespace tobri::core::market {
namespace {

constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kNotInAlphabet;
  std::uint8_t n = 0;
  for (char c = 'A'; c <= 'Z'; ++c) t[static_cast<unsigned char>(c)] = n++;
  for (char c = 'a'; c <= 'z'; ++c) t[static_cast<unsigned char>(c)] = n++;
  for (char c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] = n++;
  t[static_cast<unsigned char>('-')] = n++;
  t[static_cast<unsigned char>('_')] = n++;
  return t;
}

constexpr std::array<std::uint8_t, 256> kSextet = make_table();

}  // namespace

std::optional<std::string> decode_base64url(std::string_view text) {
  const std::size_t tail = text.size() % 4;
  if (tail == 1) return std::nullopt;

  std::string out;
  out.reserve(text.size() / 4 * 3 + (tail == 0 ? 0 : tail - 1));
  std::uint32_t bits = 0;  // sextets of the group so far, the newest lowest
  int count = 0;           // sextets in `bits`
  for (const char ch : text) {
    const std::uint8_t s = kSextet[static_cast<unsigned char>(ch)];
    if (s == kNotInAlphabet) return std::nullopt;
    bits = (bits << 6) | s;
    if (++count == 4) {
      out.push_back(static_cast<char>((bits >> 16) & 0xFF));
      out.push_back(static_cast<char>((bits >> 8) & 0xFF));
      out.push_back(static_cast<char>(bits & 0xFF));
      bits = 0;
      count = 0;
    }
  }
  if (count == 2) {  // 12 bits: one byte and 4 spare bits
    if ((bits & 0x0F) != 0) return std::nullopt;
    out.push_back(static_cast<char>((bits >> 4) & 0xFF));
  } else if (count == 3) {  // 18 bits: two bytes and 2 spare bits
    if ((bits & 0x03) != 0) return std::nullopt;
    out.push_back(static_cast<char>((bits >> 10) & 0xFF));
    out.push_back(static_cast<char>((bits >> 2) & 0xFF));
  }
  return out;
}

}  // namespace tobri::core::market
