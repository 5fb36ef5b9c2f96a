// Opening a signed text: trimming, the size bound, the split at the dot, the
// signature's decoding and its Ed25519 check with OpenSSL, then the payload's
// decoding.
#include "core/market/signed_text.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>

#include "core/base/text.h"
#include "core/market/base64url.h"

namespace tobri::core::market {
namespace {

// In unpadded Base64 this is 86 characters: 512 bits in groups of six, with 4 bits of the last
// character unused.
constexpr std::size_t kSignatureBytes = 64;
constexpr std::size_t kPublicKeyBytes = 32;

// These deleters let unique_ptr free the OpenSSL objects on every early return below.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Whether `signature` is a valid Ed25519 signature of `message` by the key.
bool ed25519_verifies(std::span<const std::uint8_t> public_key, std::string_view message,
                      std::string_view signature) {
  // A key of the wrong length counts as a failed verification, so the caller reports a mismatch
  // and not a malformed text.
  if (public_key.size() != kPublicKeyBytes) return false;
  std::unique_ptr<EVP_PKEY, PkeyFree> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx) return false;
  // The digest argument is null because Ed25519 does its own hashing and OpenSSL accepts no
  // separate digest for it.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Ed25519 works only through this one-shot call, not through update and final. The result can be
  // negative on error, so it is compared with 1 and not used as a truth value.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

CoreError malformed() { return CoreError::invalid_input("malformed signature"); }

}  // namespace

Result<std::string> open_signed_text(std::string_view text,
                                     std::span<const std::uint8_t> public_key) {
  // Trimming comes first, so surrounding white space doesn't count towards the bound.
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.size() > kMaxSignedTextBytes) {
    return fail(CoreError::invalid_input("signature too long"));
  }

  const std::size_t dot = trimmed.find('.');
  // Exactly one dot is required: "a.b" splits into "a" and "b", while "ab" and "a.b." are refused.
  if (dot == std::string_view::npos || trimmed.find('.', dot + 1) != std::string_view::npos) {
    return fail(malformed());
  }
  const std::string_view payload = trimmed.substr(0, dot);
  const std::string_view signature_text = trimmed.substr(dot + 1);

  const std::optional<std::string> signature = decode_base64url(signature_text);
  // An empty signature part, as in ".", ends here at the latest, since it can't give 64 bytes.
  if (!signature || signature->size() != kSignatureBytes) return fail(malformed());

  // The payload goes in as its Base64 characters, because those are what was signed.
  if (!ed25519_verifies(public_key, payload, *signature)) {
    return fail(CoreError::invalid_input("the marketplace signature doesn't match"));
  }

  std::optional<std::string> decoded = decode_base64url(payload);
  if (!decoded) return fail(malformed());
  return std::move(*decoded);
}

}  // namespace tobri::core::market
