// libFuzzer target: the signed-text reader. The first byte picks a mode:
//   0  the rest as a signed text, opened as a blocklist and as a descriptor,
//      and as Base64url (what decodes must encode back to the same text);
//   1  the rest as a blocklist document, signed here and then verified;
//   2  the rest as a descriptor document, signed here and then verified.
// A text signed here must never fail on its signature or its form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/market/base64url.h"
#include "core/market/blocklist.h"
#include "core/market/descriptor.h"
#include "core/market/signed_text.h"
#include "core/market/testing/signer.h"

namespace market = tobri::core::market;

namespace {

const market::testing::Signer& signer() {
  static const market::testing::Signer s;
  return s;
}

// A text signed with the right key is refused only for its document.
template <class R>
void expect_read_or_refused_for_data(const R& r, std::size_t text_size) {
  if (r || text_size > market::kMaxSignedTextBytes) return;
  const std::string message = r.error().display();
  if (message == "malformed signature" || message == "the marketplace signature doesn't match" ||
      message == "signature too long") {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto& key = signer().public_key();
  switch (data[0] % 3) {
    case 0: {
      (void)market::verify_blocklist(rest, key);
      (void)market::verify_package_signature(rest, key);
      if (auto bytes = market::decode_base64url(rest)) {
        if (market::testing::encode_base64url(*bytes) != rest) std::abort();
      }
      break;
    }
    case 1: {
      const std::string text = signer().signed_text(rest);
      expect_read_or_refused_for_data(market::verify_blocklist(text, key), text.size());
      break;
    }
    default: {
      const std::string text = signer().signed_text(rest);
      expect_read_or_refused_for_data(market::verify_package_signature(text, key), text.size());
      break;
    }
  }
  return 0;
}
