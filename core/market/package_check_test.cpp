// Package verification: a package built here and described by a descriptor
// signed here passes; size, digest, contents and the manifest comparison
// each refuse with their message, in that order.
#include "core/base/digest.h"
#include "core/market/package_check.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/market/testing/signer.h"
#include "core/market/testing/zip_writer.h"

namespace tobri::core::market {
namespace {

using plugins::Permission;
using testing::file;
using testing::make_zip;

// Permissions and domains stand in the same order as in describing(), because the check compares
// both lists element by element. Changing the id, the version or either list here means changing
// it there too.
const std::string kManifest =
    R"({"id":"com.example.feeds","name":"Feeds","version":"1.2.3","apiVersion":1,)"
    R"("widget":{"minSize":{"w":2,"h":2},"defaultSize":{"w":4,"h":3}},)"
    R"("permissions":["network","notifications","timer:read"],)"
    R"("network":{"domains":["api.example.com","*.cdn.example.com"]}})";
// Without "permissions" and "network", this manifest matches only a descriptor whose two lists are
// empty. manifest_matches puts an empty domain list in place of the absent network section.
const std::string kBareManifest =
    R"({"id":"com.example.feeds","name":"Feeds","version":"1.2.3","apiVersion":1,)"
    R"("widget":{"minSize":{"w":2,"h":2},"defaultSize":{"w":4,"h":3}}})";

// app.js goes in last because the first test expects it at files[2].
std::string package_of(const std::string& manifest) {
  return make_zip({file("manifest.json", manifest), file("index.html", "<p>feeds</p>"),
                   file("app.js", "export const n = 1;")});
}

// The descriptor the marketplace would sign for `bytes` holding kManifest.
Descriptor describing(const std::string& bytes) {
  // Digest and size are computed from the bytes passed in, so even a non-archive or an oversized
  // text gets a descriptor that is truthful about them. Id, version and lists are fixed to
  // kManifest's values, whatever the bytes hold.
  return Descriptor{1,
                    "com.example.feeds",
                    "1.2.3",
                    *core::sha256_hex(bytes),
                    bytes.size(),
                    {Permission::Network, Permission::Notifications, Permission::TimerRead},
                    {"api.example.com", "*.cdn.example.com"}};
}

// Reduces a result to one string, "ok" or the displayed error, so a case can compare success and
// refusal alike.
std::string outcome(const std::string& bytes, const Descriptor& d) {
  auto r = check_package(bytes, d);
  if (r) return "ok";
  return r.error().display();
}

// The descriptor here is signed as JSON and read back through verify_package_signature, so the
// test covers the route from signed text to accepted contents. The other tests build theirs with
// describing().
TEST(PackageCheckTest, APackageMatchingItsSignedDescriptorPasses) {
  const testing::Signer marketplace;
  const std::string package = package_of(kManifest);
  // The package has to be finished first, since its digest and size are written into the signed
  // text.
  const std::string descriptor_json =
      R"({"v":1,"id":"com.example.feeds","version":"1.2.3","sha256":")" + *core::sha256_hex(package) +
      R"(","size":)" + std::to_string(package.size()) +
      R"(,"permissions":["network","notifications","timer:read"],)"
      R"("domains":["api.example.com","*.cdn.example.com"]})";
  auto descriptor =
      verify_package_signature(marketplace.signed_text(descriptor_json), marketplace.public_key());
  ASSERT_TRUE(descriptor) << descriptor.error().display();

  auto contents = check_package(package, *descriptor);
  ASSERT_TRUE(contents) << contents.error().display();
  // The manifest text must come back byte for byte, not re-serialised.
  EXPECT_EQ(contents->manifest_text, kManifest);
  ASSERT_EQ(contents->files.size(), 3u);
  EXPECT_EQ(contents->files[2].path, "app.js");

  // One byte changed: same size, other digest.
  for (const std::size_t at : {std::size_t{0}, package.size() / 2, package.size() - 1}) {
    // Each round starts from a fresh copy, so exactly one byte differs: the first, the middle or
    // the last.
    std::string changed = package;
    // Flipping the lowest bit changes any byte value and keeps the length, so the size check
    // passes and the digest has to refuse.
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    EXPECT_EQ(outcome(changed, *descriptor), "the package isn't the one the marketplace signed");
  }
  // One byte more, or one fewer.
  EXPECT_EQ(outcome(package + "\n", *descriptor),
            "the package isn't the size the marketplace signed");
  EXPECT_EQ(outcome(package.substr(1), *descriptor),
            "the package isn't the size the marketplace signed");
}

TEST(PackageCheckTest, SizeIsJudgedBeforeTheDigest) {
  // 5 MiB of bytes that are no archive: size and digest pass, the archive fails.
  const std::string largest(kMaxPackageBytes, 'z');
  // Exactly 5,242,880 bytes is still allowed, as the limit refuses only what is larger. The error
  // therefore comes from read_package.
  EXPECT_EQ(outcome(largest, describing(largest)), "the package isn't a zip file");
  // One byte more fails on size even when the descriptor announces it.
  const std::string too_big = largest + "z";
  // The descriptor states 5,242,881 bytes truthfully, so only the fixed limit can refuse here.
  EXPECT_EQ(outcome(too_big, describing(too_big)),
            "the package isn't the size the marketplace signed");
  // A wrong size and a wrong digest: size wins.
  const std::string package = package_of(kManifest);
  Descriptor d = describing(package);
  // One byte too many in the descriptor and an all-zero digest break both checks, and the message
  // shows which ran first.
  d.size += 1;
  d.sha256 = std::string(64, '0');
  EXPECT_EQ(outcome(package, d), "the package isn't the size the marketplace signed");
}

TEST(PackageCheckTest, TheDigestIsComparedAsLowerCaseHexByteForByte) {
  const std::string package = package_of(kManifest);
  const std::string digest = *core::sha256_hex(package);
  std::string upper = digest;
  // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A digest made only of decimal digits would have no upper-case form, and the first case below
  // would then test nothing.
  ASSERT_NE(upper, digest);
  for (const std::string& text :
       {upper, digest + " ", " " + digest, digest.substr(0, 63), std::string()}) {
    // The size stays correct, so each altered text gets as far as the digest comparison.
    Descriptor d = describing(package);
    d.sha256 = text;
    EXPECT_EQ(outcome(package, d), "the package isn't the one the marketplace signed") << text;
  }
}

TEST(PackageCheckTest, TheArchiveRulesComeBeforeTheComparison) {
  // A manifest the rules refuse, described with another id: the rules' error.
  const std::string package = package_of(R"({"id":"x"})");
  Descriptor d = describing(package);
  // This id differs from the manifest's "x", so a comparison made too early would give the
  // mismatch message instead.
  d.id = "com.example.other";
  const std::string refused = outcome(package, d);
  // rfind with position 0 matches only at the start, so this tests for a prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(refused.rfind("manifest.json: ", 0), 0u) << refused;
}

TEST(PackageCheckTest, TheManifestMustMatchTheDescriptorExactly) {
  const std::string mismatch = "the package's manifest doesn't match what the marketplace approved";
  const std::string package = package_of(kManifest);
  const std::string bare = package_of(kBareManifest);
  const struct {
    const char* what;
    // A reference, not a copy: package and bare are declared before the table and outlive it.
    const std::string& bytes;
    std::function<void(Descriptor&)> change;
    std::string expected;
  } cases[] = {
      {"as described", package, [](Descriptor&) {}, "ok"},
      {"other id", package, [](Descriptor& d) { d.id = "com.example.Feeds"; }, mismatch},
      {"version one digit off", package, [](Descriptor& d) { d.version = "1.2.4"; }, mismatch},
      {"version written otherwise", package, [](Descriptor& d) { d.version = "01.2.3"; }, mismatch},
      {"permissions reordered", package,
       [](Descriptor& d) { std::swap(d.permissions[0], d.permissions[1]); }, mismatch},
      {"a permission fewer", package, [](Descriptor& d) { d.permissions.pop_back(); }, mismatch},
      {"a permission more", package,
       [](Descriptor& d) { d.permissions.push_back(Permission::Peek); }, mismatch},
      {"domains reordered", package, [](Descriptor& d) { std::swap(d.domains[0], d.domains[1]); },
       mismatch},
      {"domain case", package, [](Descriptor& d) { d.domains[0] = "API.example.com"; }, mismatch},
      {"no network section, no domains", bare,
       [](Descriptor& d) {
         // Both lists must go, since describing() fills them for kManifest while the bare manifest
         // has neither.
         d.permissions.clear();
         d.domains.clear();
       },
       "ok"},
      {"no network section, a domain", bare,
       [](Descriptor& d) {
         d.permissions.clear();
         // With the permissions already equal, the single domain is the only difference left to
         // cause the refusal.
         d.domains = {"api.example.com"};
       },
       mismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so no change carries over. Size and digest stay right, which
    // leaves the manifest comparison to decide.
    Descriptor d = describing(c.bytes);
    c.change(d);
    EXPECT_EQ(outcome(c.bytes, d), c.expected);
  }
}

}  // namespace
}  // namespace tobri::core::market
