// Opening sealed calls: envelopes made by the test sealer with the device's
// public key, and the ways an envelope fails to open.
#include "desktop/agents/relay_seal.h"

#include <gtest/gtest.h>

#include "desktop/agents/key.h"
#include "desktop/agents/relay_sealer_testing.h"

namespace tobri::desktop {
namespace {

// A matching X25519 pair. The public half has to come from the secret half, or an envelope sealed
// to one could not be opened with the other.
struct DeviceKeys {
  SealKey secret{};
  SealKey public_key{};
};

// Fills the secret with a fixed pattern that wraps at 256, so runs repeat exactly: fill 1 gives 1,
// 8, 15 up to 218, while fill 99 ends at 316 - 256 = 60.
DeviceKeys make_keys(std::uint8_t fill) {
  DeviceKeys k;
  for (std::size_t i = 0; i < k.secret.size(); ++i) k.secret[i] = static_cast<std::uint8_t>(fill + i * 7);
  k.public_key = agent_public_key(k.secret);
  return k;
}

TEST(RelaySeal, Base64UrlIsStrictAndRoundTrips) {
  const std::uint8_t bytes[] = {0xfb, 0xff, 0xbf, 0x00, 0x10};
  // The first three bytes split into the values 62, 63, 62, 63, which covers both symbols that
  // differ from standard base64; the last two bytes leave a group of three symbols.
  EXPECT_EQ(base64url_encode(bytes, 5), "-_-_ABA");
  EXPECT_EQ(base64url_decode("-_-_ABA"), std::vector<std::uint8_t>(bytes, bytes + 5));
  EXPECT_EQ(base64url_decode(""), std::vector<std::uint8_t>{});
  struct Case {
    const char* text;
    bool ok;
  };
  // "QQ" is 010000 010000: eight bits make the byte 0x41 and the last four are zero. "QR" ends in
  // 0001, so it fails. In "+/8" the leftover bits are zero, so only its alphabet can make it fail.
  for (const Case& c : {Case{"QQ", true}, Case{"QR", false},   // leftover bits not zero
                        Case{"QUI", true}, Case{"QUJ", false}, Case{"Q", false},  // one symbol left
                        Case{"QQ==", false}, Case{"+/8", false}, Case{"QU I", false}, Case{"QUJD", true}}) {
    EXPECT_EQ(base64url_decode(c.text).has_value(), c.ok) << c.text;
  }
}

TEST(RelaySeal, OpensWhatWasSealedToTheDeviceKey) {
  const DeviceKeys keys = make_keys(1);
  const std::string sealed = testing::seal_text(R"({"title":"Buy milk","n":[1,2]})", keys.public_key);
  auto args = open_sealed_call(sealed, keys.secret, keys.public_key);
  ASSERT_TRUE(args);
  EXPECT_EQ(*args, nlohmann::json::parse(R"({"title":"Buy milk","n":[1,2]})"));
  // White space around the text is trimmed; any JSON value counts.
  EXPECT_TRUE(open_sealed_call("  " + sealed + "\n", keys.secret, keys.public_key));
  // The result must be an optional that holds JSON null; an empty optional, which means failure,
  // would not compare equal.
  EXPECT_EQ(open_sealed_call(testing::seal_text("null", keys.public_key), keys.secret, keys.public_key),
            nlohmann::json());
  EXPECT_EQ(open_sealed_call(testing::seal_text(" 7 \r\n", keys.public_key), keys.secret, keys.public_key),
            nlohmann::json(7));
}

TEST(RelaySeal, EveryReadFailureAnswersNothing) {
  const DeviceKeys keys = make_keys(1);
  const DeviceKeys other = make_keys(99);
  const auto valid = testing::seal_bytes(R"({"a":1})", keys.public_key);
  const auto encode = [](const std::vector<std::uint8_t>& b) { return base64url_encode(b.data(), b.size()); };

  std::vector<std::uint8_t> altered = valid;
  // The ciphertext of these 7 bytes fills indexes 44 to 50 and the tag starts at 51, so this flips
  // one bit in the last ciphertext byte.
  altered[50] ^= 0x01;
  std::vector<std::uint8_t> short_one(valid.begin(), valid.begin() + 59);
  std::string standard = encode(valid);
  for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
  // The random envelope may hold neither "-" nor "_", and then the loop above changes nothing.
  standard += "+";  // at least one symbol of the standard alphabet
  // 67 bytes encode to 90 symbols, and 90 % 4 is 2, so a single "=" is added here.
  const std::string padded = encode(valid) + (encode(valid).size() % 4 ? "=" : "====");

  struct Case {
    const char* what;
    std::string sealed;
  };
  // The cases sealed to the device's own key pass the tag check and fail only on their plaintext.
  // The empty one is exactly 60 bytes long, so the length check does not stop it either.
  const Case cases[] = {
      {"sealed to another key", testing::seal_text(R"({"a":1})", other.public_key)},
      {"one byte altered", encode(altered)},
      {"shorter than 60 bytes", encode(short_one)},
      {"standard alphabet", standard},
      {"padding", padded},
      {"empty ciphertext, valid tag", testing::seal_text("", keys.public_key)},
      {"not JSON", testing::seal_text("hello", keys.public_key)},
      {"two JSON values", testing::seal_text("{} {}", keys.public_key)},
      {"invalid UTF-8", testing::seal_text("\"\xff\"", keys.public_key)},
      {"empty text", ""},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(open_sealed_call(c.sealed, keys.secret, keys.public_key)) << c.what;
  }
  EXPECT_EQ(valid.size(), 60u + 7u);
  // The control: the unaltered envelope opens with the same keys, so the failures above come from
  // what each case changed.
  EXPECT_TRUE(open_sealed_call(encode(valid), keys.secret, keys.public_key));
}

}  // namespace
}  // namespace tobri::desktop
