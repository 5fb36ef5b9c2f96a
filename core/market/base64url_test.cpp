// The strict Base64url decoder: the RFC 4648 vectors in the URL-safe form,
// every character of the alphabet, and each way a text falls outside the
// strict unpadded form.
#include "core/market/base64url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tobri::core::market {
namespace {

struct Case {
  const char* text;
  std::optional<std::string> bytes;  // none: refused
};

TEST(Base64UrlTest, DecodesExactlyTheStrictUnpaddedForm) {
  using namespace std::string_literals;
  const Case cases[] = {
      // RFC 4648 section 10, without padding.
      {"", ""},
      {"Zg", "f"},
      {"Zm8", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg", "foob"},
      {"Zm9vYmE", "fooba"},
      {"Zm9vYmFy", "foobar"},
      // The two URL-safe characters stand where standard Base64 has "+" and "/".
      {"-_8", "\xfb\xff"s},
      {"-__-", "\xfb\xff\xfe"s},
      {"AAAA", "\0\0\0"s},
      // Standard alphabet, padding, white space and other bytes are refused.
      {"+_8", std::nullopt},
      {"-/8", std::nullopt},
      {"Zg==", std::nullopt},
      {"Zm8=", std::nullopt},
      {"Zm9v ", std::nullopt},
      {" Zm9v", std::nullopt},
      {"Zm\n9v", std::nullopt},
      {"Zm9v.", std::nullopt},
      {"Zm9\xc3\xa9", std::nullopt},
      // A length no unpadded text has.
      {"Z", std::nullopt},
      {"Zm9vY", std::nullopt},
      // Non-zero unused bits in the last character.
      {"Zh", std::nullopt},   // 'h' = 33 = 0b100001: low 4 bits set
      {"Zo", std::nullopt},   // 'o' = 40 = 0b101000: bit 3 set
      {"Zm9", std::nullopt},  // '9' = 61: low 2 bits set ("fo" is "Zm8")
      {"Zm-", std::nullopt},  // '-' = 62: low 2 bits set
      {"Zm_", std::nullopt},
      {"Zm8_", "fo?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode_base64url(c.text), c.bytes);
  }
}

TEST(Base64UrlTest, AnEmbeddedNulIsRefused) {
  using namespace std::string_literals;
  EXPECT_EQ(decode_base64url("Zm9v"s), "foo");
  EXPECT_EQ(decode_base64url("Zm\0v"s), std::nullopt);
}

TEST(Base64UrlTest, EveryAlphabetCharacterHasItsValue) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // Four characters carry 24 bits; each one's value shows in the bytes.
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    const std::string text = std::string("AAA") + alphabet[i];
    const auto bytes = decode_base64url(text);
    ASSERT_TRUE(bytes) << text;
    EXPECT_EQ(static_cast<unsigned char>((*bytes)[2]), i) << text;
  }
  // And every other byte value is outside the alphabet.
  for (int b = 0; b < 256; ++b) {
    if (alphabet.find(static_cast<char>(b)) != std::string::npos) continue;
    const std::string text = std::string("AAA") + static_cast<char>(b);
    EXPECT_EQ(decode_base64url(text), std::nullopt) << b;
  }
}

}  // namespace
}  // namespace tobri::core::market
