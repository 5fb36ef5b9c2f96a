// The signed package descriptor: its members, their types and ranges, the
// permission names, and the version rule.
#include "core/market/descriptor.h"

#include <gtest/gtest.h>

#include <string>

#include "core/market/testing/signer.h"

namespace tobri::core::market {
namespace {

using plugins::Permission;
using testing::Signer;

// Checks the descriptor reader by its outcome as text: a document is made from a template with
// some parts replaced, signed with a test key and verified, and the result becomes "ok" or the
// displayed error. This reduction also fails the test when an error isn't of kind InvalidInput, so
// the refusals judged through it have their kind checked too. The last test verifies with keys
// that didn't sign the text.
std::string outcome(const Result<Descriptor>& r) {
  if (r) return "ok";
  EXPECT_EQ(r.error().kind(), CoreError::Kind::InvalidInput);
  return r.error().display();
}

// A descriptor document with `size_text` written in place of the size and
// `permissions` in place of the permission list.
std::string document(const std::string& size_text = "1024",
                     const std::string& permissions = R"(["network","tasks:read"])",
                     const std::string& v = "1") {
  return R"({"v":)" + v + R"(,"id":"com.example.feeds","version":"1.0.0","sha256":"ab","size":)" +
         size_text + R"(,"permissions":)" + permissions + R"(,"domains":["a.example.com"]})";
}

TEST(DescriptorTest, ASignedDescriptorIsReadWhole) {
  const Signer signer;
  auto d = verify_package_signature(signer.signed_text(document()), signer.public_key());
  ASSERT_TRUE(d) << d.error().display();
  EXPECT_EQ(*d, (Descriptor{1,
                            "com.example.feeds",
                            "1.0.0",
                            "ab",
                            1024,
                            {Permission::Network, Permission::TasksRead},
                            {"a.example.com"}}));
}

TEST(DescriptorTest, MembersAreJudgedByTypeRangeAndName) {
  const Signer signer;
  const auto judge = [&](const std::string& json) {
    return outcome(verify_package_signature(signer.signed_text(json), signer.public_key()));
  };
  const std::string malformed = "malformed signed data: ";
  // This is 2^64 - 1, the largest value the size member can hold. The number one higher, tried
  // below, must be refused and not wrap round to 0.
  EXPECT_EQ(judge(document("18446744073709551615")), "ok");
  EXPECT_EQ(judge(document("0")), "ok");
  // rfind with position 0 can match only at the very start, so this is a prefix test that leaves
  // the rest of the message open.
  EXPECT_EQ(judge(document("-1")).rfind(malformed + "invalid value: integer `-1`, expected u64", 0),
            0u);
  EXPECT_EQ(judge(document("1024.0"))
                .rfind(malformed + "invalid type: floating point `1024.0`, expected u64", 0),
            0u);
  // Worth 1000, yet refused by its form, as 1024.0 is.
  EXPECT_EQ(judge(document("1e3")).rfind(malformed + "invalid type", 0), 0u);
  EXPECT_EQ(judge(document("18446744073709551616")).rfind(malformed, 0), 0u);
  EXPECT_EQ(judge(document("1024", "[]")), "ok");
  EXPECT_EQ(judge(document("1024", R"(["network","camera"])"))
                .rfind(malformed + "unknown variant `camera`", 0),
            0u);
  // Permission names are matched with their case: "network" is accepted, "Network" is unknown.
  EXPECT_EQ(
      judge(document("1024", R"(["Network"])")).rfind(malformed + "unknown variant `Network`", 0),
      0u);
  // Written out in full because the template always has domains. The text is 68 characters long,
  // so the reported column is its closing brace.
  EXPECT_EQ(judge(R"({"v":1,"id":"a","version":"1","sha256":"","size":1,"permissions":[]})"),
            malformed + "missing field `domains` at line 1 column 68");
  EXPECT_EQ(judge(document("1024", "[]", "2")), "unsupported package signature version");
  EXPECT_EQ(judge(document("1024", "[]", "0")), "unsupported package signature version");
  // A bad member wins over a bad version: the document is read first.
  EXPECT_EQ(judge(document("-1", "[]", "2")).rfind(malformed, 0), 0u);
}

TEST(DescriptorTest, ASignatureByAnotherKeyIsRefusedBeforeReading) {
  const Signer signer;
  const Signer other;
  // The payload isn't JSON, so getting the signature message shows that the signature is judged
  // before any parsing.
  EXPECT_EQ(outcome(verify_package_signature(signer.signed_text("not json"), other.public_key())),
            "the marketplace signature doesn't match");
  // The form without a key argument uses the key built into the program, which isn't this
  // signer's.
  EXPECT_EQ(outcome(verify_package_signature(signer.signed_text(document()))),
            "the marketplace signature doesn't match");
}

}  // namespace
}  // namespace tobri::core::market
