// The package descriptor document's reader.
#include "core/market/descriptor.h"

#include "core/json/json.h"
#include "core/market/marketplace_key.h"
#include "core/market/signed_text.h"

namespace tobri::core::market {
namespace {

// Turns a signed descriptor text into a Descriptor in three steps: the signature is checked first,
// the payload is then read against the field table built here, and the version is judged last. The
// first failure returns at once, so the JSON reader doesn't see a payload whose signature was
// refused. The table is built on the first call and shared by later ones.
const json::Record<Descriptor>& descriptor_record() {
  static const auto record =
      json::record<Descriptor>("Descriptor")
          .field("v", &Descriptor::v)
          .field("id", &Descriptor::id)
          .field("version", &Descriptor::version)
          .field("sha256", &Descriptor::sha256)
          .field("size", &Descriptor::size)
          .field("permissions", &Descriptor::permissions, plugins::permission_enumeration())
          .field("domains", &Descriptor::domains);
  return record;
}

}  // namespace

Result<Descriptor> read_descriptor(std::string_view json) {
  auto descriptor = json::read(json, descriptor_record());
  if (!descriptor) {
    return fail(
        CoreError::invalid_input("malformed signed data: " + descriptor.error().to_string()));
  }
  // Judged only once the whole document has been read, so v 2 together with size -1 is reported as
  // malformed, not as an unsupported version.
  if (descriptor->v != 1) {
    return fail(CoreError::invalid_input("unsupported package signature version"));
  }
  return std::move(descriptor).value();
}

Result<Descriptor> verify_package_signature(std::string_view text,
                                            std::span<const std::uint8_t> public_key) {
  auto payload = open_signed_text(text, public_key);
  if (!payload) return fail(std::move(payload).error());
  return read_descriptor(*payload);
}

Result<Descriptor> verify_package_signature(std::string_view text) {
  return verify_package_signature(text, marketplace_public_key());
}

}  // namespace tobri::core::market
