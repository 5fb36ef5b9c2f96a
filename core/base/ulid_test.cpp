// ULID text encoding against hand-worked vectors, and new ids.
#include "core/base/ulid.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "core/base/clock.h"

namespace tobri::core {
namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

struct EncodeCase {
  const char* name;
  uint64_t ms;
  UlidRandom random;
  const char* text;
};

// Each expected text is worked out by hand from the 5-bit groups of the
// 130-bit number 00 | 48 time bits | 80 random bits.
TEST(UlidTest, EncodesTimeAndRandomBitsAsCrockfordBase32) {
  const EncodeCase cases[] = {
      {"all zero", 0, {}, "00000000000000000000000000"},
      {"largest", (uint64_t{1} << 48) - 1,
       {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
       "7ZZZZZZZZZZZZZZZZZZZZZZZZZ"},
      {"lowest time bit", 1, {}, "00000000010000000000000000"},
      // 2^47: the first character holds two zero pad bits, then 100.
      {"top time bit", uint64_t{1} << 47, {}, "40000000000000000000000000"},
      {"time bits above 48 are dropped", (uint64_t{1} << 48) + 5, {},
       "00000000050000000000000000"},
      // 1000 0000 -> first random group 10000 = 16 = 'G'.
      {"top random bit", 0, {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "0000000000G000000000000000"},
      {"lowest random bit", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "00000000000000000000000001"},
      // Time groups 0..9 make 1171591994633; random groups 16..31 pack into
      // 10000100 01100101 00111010 ... = 84 65 3a 56 d7 c6 75 be 77 df. The
      // letters I, L, O and U never appear.
      {"every character", 1'171'591'994'633,
       {0x84, 0x65, 0x3a, 0x56, 0xd7, 0xc6, 0x75, 0xbe, 0x77, 0xdf},
       "0123456789GHJKMNPQRSTVWXYZ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode_ulid(c.ms, c.random), c.text);
  }
}

uint64_t decode_time(std::string_view ulid) {
  uint64_t ms = 0;
  for (char ch : ulid.substr(0, 10)) ms = ms * 32 + kAlphabet.find(ch);
  return ms;
}

TEST(UlidTest, NewIdCarriesTheCurrentTime) {
  const int64_t before = system_unix_ms();
  const std::string id = new_ulid();
  const int64_t after = system_unix_ms();
  ASSERT_EQ(id.size(), 26u);
  for (char ch : id) EXPECT_NE(kAlphabet.find(ch), std::string_view::npos) << ch;
  EXPECT_GE(decode_time(id), static_cast<uint64_t>(before));
  EXPECT_LE(decode_time(id), static_cast<uint64_t>(after));
}

TEST(UlidTest, IdsOfOneMillisecondShareTheirTimeAndDifferInRandomBits) {
  std::set<std::string> seen;
  std::set<std::string> random_parts;
  for (int i = 0; i < 2000; ++i) {
    const std::string a = new_ulid();
    const std::string b = new_ulid();
    if (decode_time(a) == decode_time(b)) {
      EXPECT_EQ(a.substr(0, 10), b.substr(0, 10));
    }
    EXPECT_TRUE(seen.insert(a).second);
    EXPECT_TRUE(seen.insert(b).second);
    random_parts.insert(a.substr(10));
    random_parts.insert(b.substr(10));
  }
  EXPECT_EQ(random_parts.size(), 4000u);
}

}  // namespace
}  // namespace tobri::core
