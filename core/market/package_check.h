// The last gate before a marketplace plug-in reaches the disk: a downloaded
// package is taken only when it is exactly the package the marketplace
// signed, by size, by SHA-256 digest, by its contents' rules and by the
// manifest the signed descriptor describes.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/base/error.h"
#include "core/market/descriptor.h"
#include "core/market/package_archive.h"

namespace tobri::core::market {

// The largest package (5 MiB) that is ever accepted.
inline constexpr std::uint64_t kMaxPackageBytes = 5'242'880;

// The contents of `bytes`, or the first fault, in this order:
//   "the package isn't the size the marketplace signed"  more than 5 MiB, or not
//                                                          descriptor.size bytes
//   "the package isn't the one the marketplace signed"   the lower-case hex SHA-256
//                                                          differs from descriptor.sha256
//   read_package's refusal, unchanged
//   "the package's manifest doesn't match what the marketplace approved"
//                                                          id, version, permissions or
//                                                          network domains differ, in order
// All comparisons are exact: nothing is case-folded, trimmed or sorted.
Result<PackageContents> check_package(std::string_view bytes, const Descriptor& descriptor);

}  // namespace tobri::core::market
