// Which addresses are the public internet.
#include "net/address.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>

namespace tobri::net {
namespace {

namespace ip = boost::asio::ip;

bool public_v4(const ip::address_v4& a) {
  const uint32_t v = a.to_uint();
  struct Range {
    uint32_t base;
    int bits;
  };
  static constexpr std::array<Range, 14> kRefused = {{
      {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},  {0xA9FE0000, 16},
      {0xAC100000, 12}, {0xC0000000, 24}, {0xC0000200, 24}, {0xC0A80000, 16}, {0xC6120000, 15},
      {0xC6336400, 24}, {0xCB007100, 24}, {0xE0000000, 4},  {0xF0000000, 4},
  }};
  for (const Range& r : kRefused) {
    const uint32_t mask = r.bits == 0 ? 0 : ~uint32_t(0) << (32 - r.bits);
    if ((v & mask) == r.base) return false;
  }
  return true;
}

ip::address_v4 v4_at(const ip::address_v6::bytes_type& b, size_t at) {
  return ip::address_v4(ip::address_v4::bytes_type{b[at], b[at + 1], b[at + 2], b[at + 3]});
}

}  // namespace

bool is_public_ip(const ip::address& address) {
  if (address.is_v4()) return public_v4(address.to_v4());
  const ip::address_v6 a = address.to_v6();
  const auto b = a.to_bytes();
  auto prefix_is = [&](std::initializer_list<uint8_t> p) { return std::equal(p.begin(), p.end(), b.begin()); };
  // IPv4-mapped (::ffff:0:0/96), NAT64 (64:ff9b::/96) and IPv4-compatible
  // (::/96, beyond :: and ::1) forms carry an IPv4 address in the last 32
  // bits; 6to4 (2002::/16) in the 32 bits after the prefix.
  if (prefix_is({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff}) || prefix_is({0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0})) {
    return public_v4(v4_at(b, 12));
  }
  if (a.is_unspecified() || a.is_loopback()) return false;
  if (prefix_is({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})) return false;  // IPv4-compatible: deprecated, never reached
  if (prefix_is({0x20, 0x02})) return public_v4(v4_at(b, 2));
  if ((b[0] == 0xfe && (b[1] & 0xc0) == 0x80) ||  // fe80::/10 link-local
      (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) ||  // fec0::/10 site-local
      (b[0] & 0xfe) == 0xfc ||                    // fc00::/7 unique local
      b[0] == 0xff ||                             // ff00::/8 multicast
      prefix_is({0x20, 0x01, 0x0d, 0xb8})) {      // 2001:db8::/32 documentation
    return false;
  }
  return true;
}


}  // namespace tobri::net
