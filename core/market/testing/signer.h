// A marketplace signer for tests: a fresh Ed25519 key pair made with OpenSSL,
// and signed texts in the marketplace's form made with it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/market/marketplace_key.h"

namespace tobri::core::market::testing {

// Unpadded URL-safe Base64 of `bytes` (OpenSSL's encoder, alphabet swapped).
std::string encode_base64url(std::string_view bytes);

class Signer {
 public:
  Signer();  // a new key pair
  ~Signer();
  Signer(const Signer&) = delete;
  Signer& operator=(const Signer&) = delete;

  const PublicKey& public_key() const { return public_key_; }
  // The 64-byte Ed25519 signature of `message`.
  std::string sign(std::string_view message) const;
  // encode(json) "." encode(signature over encode(json)).
  std::string signed_text(std::string_view json) const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
  PublicKey public_key_{};
};

}  // namespace tobri::core::market::testing
