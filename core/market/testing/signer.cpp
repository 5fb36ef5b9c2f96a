// The test signer on OpenSSL's EVP Ed25519 and Base64 encoder.
#include "core/market/testing/signer.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace tobri::core::market::testing {

// Owns the OpenSSL key so that the header needs no OpenSSL types. EVP_PKEY_free ignores null, so a
// Key whose generation failed needs no special case.
struct Signer::Key {
  EVP_PKEY* pkey = nullptr;
  ~Key() { EVP_PKEY_free(pkey); }
};

std::string encode_base64url(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes. A 64-byte signature takes 4 * 22 + 1 = 89; the call returns 88, and
  // dropping two "=" leaves 86.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

Signer::Signer() : key_(std::make_unique<Key>()) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  const bool made =
      ctx != nullptr && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &key_->pkey) == 1;
  // Freed before the result is checked, so the throw below does not leak it.
  EVP_PKEY_CTX_free(ctx);
  std::size_t length = public_key_.size();
  if (!made || EVP_PKEY_get_raw_public_key(key_->pkey, public_key_.data(), &length) != 1 ||
      length != public_key_.size()) {
    throw std::runtime_error("test signer: no Ed25519 key");
  }
}

// Defaulted here because the unique_ptr can only delete Key where its definition is complete.
Signer::~Signer() = default;

std::string Signer::sign(std::string_view message) const {
  std::string signature(64, '\0');
  std::size_t length = signature.size();
  // Ed25519 hashes internally, so no digest is named and the whole message goes through one
  // EVP_DigestSign call.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool signed_ok =
      ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_->pkey) == 1 &&
      EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  if (!signed_ok || length != 64) throw std::runtime_error("test signer: signing failed");
  return signature;
}

std::string Signer::signed_text(std::string_view json) const {
  const std::string payload = encode_base64url(json);
  // The signature covers the encoded payload, not the raw JSON, so a verifier checks the text
  // before the dot exactly as it stands.
  return payload + "." + encode_base64url(sign(payload));
}

}  // namespace tobri::core::market::testing
