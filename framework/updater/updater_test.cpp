// The updater's signature check and version order.
#include <gtest/gtest.h>

#include <string>

#include "framework/updater/minisign.h"
#include "framework/updater/testing/signer.h"
#include "framework/updater/updater.h"

namespace tobri::fw {
namespace {

using testing::UpdateSigner;

// Decodes the Base64 signature file, overwrites the character 20 places into its zero-based `line`
// and encodes the result again. Each pass of the loop steps past one newline, so `line` 2 begins
// after the second one. The text must be valid Base64, since the decoded value is used unchecked,
// and the chosen line must be longer than 20 characters.
std::string tamper_line(const std::string& signature_text, int line, char replacement) {
  std::string file = *minisign::decode_base64(signature_text);
  std::size_t at = 0;
  for (int i = 0; i < line; ++i) at = file.find('\n', at) + 1;
  file[at + 20] = replacement;
  return minisign::encode_base64(file);
}

TEST(UpdateSignature, OnlyTheKeysOwnSignatureOfTheseBytesPasses) {
  UpdateSigner signer;
  UpdateSigner other;
  // The literal is split so that the hex escape does not take in the E. Its 16 bytes and the 1000
  // fill bytes put index 500, which a case below changes, among the x characters.
  const std::string program = std::string("\x7f" "ELF new program", 16) + std::string(1000, 'x');
  auto key = minisign::parse_public_key(signer.public_key_text());
  ASSERT_TRUE(key) << key.error().message;

  struct Case {
    const char* what;
    std::string data;
    std::string signature;
    bool passes;
  };
  const std::string good = signer.sign(program);
  const Case cases[] = {
      {"prehashed (ED)", program, good, true},
      {"plain (Ed)", program, signer.sign(program, false), true},
      {"another key", program, other.sign(program), false},
      {"one byte changed", program.substr(0, 500) + "y" + program.substr(501), good, false},
      {"one byte more", program + "\n", good, false},
      {"trusted comment changed", program, tamper_line(good, 2, 'Z'), false},
      {"not Base64", program, "not a signature!", false},
      {"empty", program, "", false},
      {"too long", program, std::string(minisign::kMaxSignatureText + 4, 'A'), false},
  };
  // The rows fail for different reasons, but the loop compares just success or failure; `what`
  // tells which row went wrong.
  for (const Case& c : cases) {
    EXPECT_EQ(minisign::verify(*key, c.data, c.signature).has_value(), c.passes) << c.what;
  }
}

TEST(UpdateSignature, KeysThatAreNotMinisignPublicKeysAreRefused) {
  const char* texts[] = {"", "AAAA", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldR", "not base64 at all"};
  for (const char* text : texts) EXPECT_FALSE(minisign::parse_public_key(text)) << text;
  EXPECT_FALSE(minisign::parse_public_key(std::string(minisign::kMaxKeyText + 4, 'A')));
}

TEST(UpdateVersion, OnlyANewerVersionIsAnUpdate) {
  struct Case {
    const char* offered;
    const char* current;
    bool newer;
  } cases[] = {
      {"0.2.3", "0.2.2", true},     {"v0.3.0", "0.2.2", true},     {"1.0.0", "0.99.99", true},
      {"0.2.2", "0.2.2", false},    {"0.2.1", "0.2.2", false},     {"0.2.10", "0.2.9", true},
      {"0.2.3-beta.1", "0.2.2", true}, {"0.2.2-beta.1", "0.2.2", false}, {"0.2.2", "0.2.2-rc.1", true},
      {"1.0.0-beta.11", "1.0.0-beta.2", true}, {"1.0.0-beta", "1.0.0-alpha", true},
      {"1.0.0-1", "1.0.0-alpha", false}, {"0.2.2+build.7", "0.2.2", false},
      {"0.3", "0.2.2", false},      {"", "0.2.2", false},          {"0.3.0.1", "0.2.2", false},
      {"x.y.z", "0.2.2", false},    {"0.3.0-", "0.2.2", false},
  };
  // False stands both for a version that is not newer and for text that is no version. Numbers
  // compare as numbers, so 0.2.10 beats 0.2.9, and a pre-release ranks below its release, so
  // 0.2.2-beta.1 is no update over 0.2.2.
  for (const auto& c : cases) {
    EXPECT_EQ(is_newer_version(c.offered, c.current), c.newer) << c.offered << " over " << c.current;
  }
}

}  // namespace
}  // namespace tobri::fw
