// Package verification: size before digest, the digest before the archive is
// opened, and the validated manifest compared with the signed descriptor.
#include "core/market/package_check.h"

#include <openssl/evp.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tobri::core::market {
namespace {

bool manifest_matches(const plugins::Manifest& manifest, const Descriptor& descriptor) {
  static const std::vector<std::string> kNoDomains;
  const std::vector<std::string>& domains =
      manifest.network ? manifest.network->domains : kNoDomains;
  return manifest.id == descriptor.id && manifest.version == descriptor.version &&
         manifest.permissions == descriptor.permissions && domains == descriptor.domains;
}

// The SHA-256 digest as 64 lower-case hexadecimal digits, high nibble first;
// none only when OpenSSL cannot compute it.
std::optional<std::string> sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    return std::nullopt;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

}  // namespace

Result<PackageContents> check_package(std::string_view bytes, const Descriptor& descriptor) {
  if (bytes.size() > kMaxPackageBytes || bytes.size() != descriptor.size) {
    return fail(CoreError::invalid_input("the package isn't the size the marketplace signed"));
  }
  if (sha256_hex(bytes) != descriptor.sha256) {  // none never equals a text
    return fail(CoreError::invalid_input("the package isn't the one the marketplace signed"));
  }
  auto contents = read_package(bytes);
  if (!contents) return fail(std::move(contents).error());
  if (!manifest_matches(contents->manifest, descriptor)) {
    return fail(CoreError::invalid_input(
        "the package's manifest doesn't match what the marketplace approved"));
  }
  return std::move(contents).value();
}

}  // namespace tobri::core::market
