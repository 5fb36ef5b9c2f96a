// The marketplace's signed package descriptor: what the package of one
// plug-in version must be (size, SHA-256 digest, id, version, permissions and
// network domains). Reading and verifying it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/plugins/permissions.h"

namespace tobri::core::market {

struct Descriptor {
  std::uint8_t v = 0;                            // format version; only 1 is accepted
  std::string id;                                // plug-in id of the package
  std::string version;                           // plug-in version of the package
  std::string sha256;                            // the package's digest as the marketplace wrote it
  std::uint64_t size = 0;                        // package size in bytes
  std::vector<plugins::Permission> permissions;  // the package manifest's permissions, in order
  std::vector<std::string> domains;              // the package manifest's network domains, in order
  friend bool operator==(const Descriptor&, const Descriptor&) = default;
};

// A signed descriptor text verified with the marketplace key (first form) or
// with `public_key`, then read: the refusals of `open_signed_text`, then
// "malformed signed data: {}" with the JSON reader's message, then
// "unsupported package signature version" when v is not 1. All InvalidInput.
Result<Descriptor> verify_package_signature(std::string_view text);
Result<Descriptor> verify_package_signature(std::string_view text,
                                            std::span<const std::uint8_t> public_key);

// The JSON document alone (the payload of a signed descriptor), with the
// refusals above that follow the signature check.
Result<Descriptor> read_descriptor(std::string_view json);

}  // namespace tobri::core::market
