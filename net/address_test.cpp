// The public-address rule, IPv4 and every IPv6 form that carries IPv4.
#include "net/address.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tobri::net {
namespace {

namespace ip = boost::asio::ip;

TEST(PublicAddresses, RefuseEveryNonPublicFormIpv6Included) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"93.184.216.34", true},  {"8.8.8.8", true},        {"10.0.0.5", false},       {"127.0.0.1", false},
      {"100.64.0.1", false},    {"169.254.1.1", false},   {"172.16.0.1", false},     {"172.32.0.1", true},
      {"192.0.0.8", false},     {"192.0.2.1", false},     {"192.168.1.1", false},    {"198.18.0.1", false},
      {"198.51.100.7", false},  {"203.0.113.9", false},   {"224.0.0.1", false},      {"255.255.255.255", false},
      {"0.0.0.0", false},       {"2606:4700::1111", true}, {"::", false},          {"::1", false},
      {"fe80::1", false},       {"fc00::1", false},       {"fd12::1", false},        {"ff02::1", false},
      {"2001:db8::1", false},   {"fec0::1", false},       {"::ffff:192.168.1.1", false}, {"::ffff:8.8.8.8", true},
      {"64:ff9b::a00:1", false}, {"64:ff9b::808:808", true}, {"::127.0.0.1", false}, {"2002:c0a8:101::1", false},
      {"2002:808:808::1", true},
  };
  // make_address throws on text it can't parse, so a mistyped row fails the test. EXPECT lets the
  // remaining rows run, and the streamed text names the one that failed.
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_public_ip(ip::make_address(text)), expected) << text;
}

}  // namespace
}  // namespace tobri::net
