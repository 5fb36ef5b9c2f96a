// Opening signed texts: each step's refusal with its message, and which step
// wins when a text breaks several (the signature is judged before the payload
// is decoded).
#include "core/market/signed_text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/market/testing/signer.h"

namespace tobri::core::market {
namespace {

using testing::encode_base64url;
using testing::Signer;

const std::string kJson = R"({"v":1,"entries":[],"issued_at":1})";

std::string outcome(const Result<std::string>& r, const std::string& payload = kJson) {
  if (r) return *r == payload ? "ok" : "ok with other bytes";
  EXPECT_EQ(r.error().kind(), CoreError::Kind::InvalidInput);
  return r.error().display();
}

// A payload of exactly `n` bytes: the document, then JSON white space.
std::string payload_of(std::size_t n) {
  std::string json = kJson;
  json.resize(n, ' ');
  return json;
}

class SignedTextTest : public ::testing::Test {
 protected:
  Signer signer;
  std::string payload = encode_base64url(kJson);
  std::string signature = encode_base64url(signer.sign(payload));

  std::string open(const std::string& text) {
    return outcome(open_signed_text(text, signer.public_key()));
  }
};

TEST_F(SignedTextTest, StepsRefuseInTheirOrder) {
  const std::string good = payload + "." + signature;
  // The payload in a form that does not decode ("+" is standard Base64), but
  // signed as written: only the decoding after the signature refuses it.
  const std::string bad_payload = payload.substr(0, 4) + "+" + payload.substr(5);
  const std::string bad_payload_signed =
      bad_payload + "." + encode_base64url(signer.sign(bad_payload));
  std::string flipped_payload = payload;
  flipped_payload[3] = flipped_payload[3] == 'A' ? 'B' : 'A';
  std::string spare_bits = signature;  // 86 characters: the last carries 4 spare bits
  spare_bits.back() = spare_bits.back() == 'B' ? 'C' : 'B';
  const Signer other;

  const struct {
    const char* what;
    std::string text;
    std::string expected;
  } cases[] = {
      {"valid", good, "ok"},
      {"white space around", " \t\u3000\u00a0" + good + "\r\n\u2028", "ok"},
      {"no dot", payload + signature, "malformed signature"},
      {"two dots", payload + "." + signature + ".", "malformed signature"},
      {"three parts", payload + ".x." + signature, "malformed signature"},
      {"only a dot", ".", "malformed signature"},
      {"padded signature", good + "==", "malformed signature"},
      {"'+' in the signature", payload + ".+" + signature.substr(1), "malformed signature"},
      {"'/' in the signature", payload + "./" + signature.substr(1), "malformed signature"},
      {"spare bits set", payload + "." + spare_bits, "malformed signature"},
      {"63-byte signature", payload + "." + encode_base64url(signer.sign(payload).substr(1)),
       "malformed signature"},
      {"65-byte signature", payload + "." + encode_base64url(signer.sign(payload) + "x"),
       "malformed signature"},
      {"signed over the JSON", payload + "." + encode_base64url(signer.sign(kJson)),
       "the marketplace signature doesn't match"},
      {"payload changed after signing", flipped_payload + "." + signature,
       "the marketplace signature doesn't match"},
      {"another key's signature", payload + "." + encode_base64url(other.sign(payload)),
       "the marketplace signature doesn't match"},
      {"malformed payload, bad signature", bad_payload + "." + signature,
       "the marketplace signature doesn't match"},
      {"malformed payload, good signature", bad_payload_signed, "malformed signature"},
      {"padded payload, good signature",
       payload + "=." + encode_base64url(signer.sign(payload + "=")), "malformed signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(open(c.text), c.expected);
  }
}

TEST_F(SignedTextTest, AKeyThatIsNoEd25519KeyNeverMatches) {
  const std::string good = payload + "." + signature;
  const PublicKey& key = signer.public_key();
  EXPECT_EQ(outcome(open_signed_text(good, std::span(key).first(31))),
            "the marketplace signature doesn't match");
  EXPECT_EQ(outcome(open_signed_text(good, {})), "the marketplace signature doesn't match");
  // The form is judged before the key is looked at.
  EXPECT_EQ(outcome(open_signed_text(payload, {})), "malformed signature");
}

TEST_F(SignedTextTest, TheSizeBoundCountsTheTrimmedText) {
  // Base64 of 49,087 bytes is 65,450 characters; with the dot and the 86 of
  // the signature the text is 65,537 bytes. Of 49,086 bytes: 65,535.
  const auto text_of = [&](std::size_t payload_bytes) {
    const std::string encoded = encode_base64url(payload_of(payload_bytes));
    return encoded + "." + encode_base64url(signer.sign(encoded));
  };
  const std::string longest = text_of(49'086);
  const std::string too_long = text_of(49'087);
  ASSERT_EQ(longest.size(), 65'535u);
  ASSERT_EQ(too_long.size(), 65'537u);

  EXPECT_EQ(outcome(open_signed_text(longest, signer.public_key()), payload_of(49'086)), "ok");
  EXPECT_EQ(outcome(open_signed_text("\n  " + longest + " \n\n", signer.public_key()),
                    payload_of(49'086)),
            "ok");
  EXPECT_EQ(outcome(open_signed_text(too_long, signer.public_key())), "signature too long");
  // 65,536 bytes pass the bound and fail further on (an 85-character signature).
  const std::string bound = too_long.substr(0, too_long.size() - 1);
  ASSERT_EQ(bound.size(), 65'536u);
  EXPECT_EQ(outcome(open_signed_text(bound, signer.public_key())), "malformed signature");
  // A text over the bound is refused whatever else is wrong with it.
  EXPECT_EQ(outcome(open_signed_text(std::string(65'537, '.'), signer.public_key())),
            "signature too long");
}

}  // namespace
}  // namespace tobri::core::market
