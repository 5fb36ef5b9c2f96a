// Package verification: size before digest, the digest before the archive is
// opened, and the validated manifest compared with the signed descriptor.
#include "core/market/package_check.h"

#include <optional>
#include <string>
#include <vector>

#include "core/base/digest.h"

namespace tobri::core::market {
namespace {

bool manifest_matches(const plugins::Manifest& manifest, const Descriptor& descriptor) {
  static const std::vector<std::string> kNoDomains;
  const std::vector<std::string>& domains =
      manifest.network ? manifest.network->domains : kNoDomains;
  return manifest.id == descriptor.id && manifest.version == descriptor.version &&
         manifest.permissions == descriptor.permissions && domains == descriptor.domains;
}

}  // namespace

Result<PackageContents> check_package(std::string_view bytes, const Descriptor& descriptor) {
  if (bytes.size() > kMaxPackageBytes || bytes.size() != descriptor.size) {
    return fail(CoreError::invalid_input("the package isn't the size the marketplace signed"));
  }
  if (core::sha256_hex(bytes) != descriptor.sha256) {  // none never equals a text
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
