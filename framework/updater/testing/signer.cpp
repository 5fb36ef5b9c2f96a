/*
 * Makes minisign keys and signatures for tests, in the doubly Base64-coded form that the minisign
 * reader takes. The constructor draws a fresh key pair and key id, and both text methods build on
 * that one set, so a signature verifies only against the public key text of the same signer. A
 * failing OpenSSL call ends in an exception, not in an error value.
 */
#include "framework/updater/testing/signer.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

#include "framework/updater/minisign.h"

namespace tobri::fw::testing {

struct UpdateSigner::Impl {
  // Starts as null because EVP_PKEY_keygen then allocates the key itself; the signer's destructor
  // frees it.
  EVP_PKEY* key = nullptr;
  std::string key_id;      // 8 bytes
  std::string public_key;  // 32 bytes
};

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("update signer: ") + what);
}

// Returns the 64 raw signature bytes. The message goes in whole, since OpenSSL signs with Ed25519
// in one call only.
std::string ed25519_sign(EVP_PKEY* key, std::string_view message) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  check(ctx && EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) == 1, "sign init");
  std::string signature(64, '\0');
  size_t length = signature.size();
  check(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1,
        "sign");
  return signature;
}

}  // namespace

UpdateSigner::UpdateSigner() : impl_(new Impl) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  check(ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &impl_->key) == 1, "keygen");
  EVP_PKEY_CTX_free(ctx);
  impl_->key_id.resize(8);
  // The id is random and not derived from the key; it only has to be the same in the key text and
  // in the signatures.
  check(RAND_bytes(reinterpret_cast<unsigned char*>(impl_->key_id.data()), 8) == 1, "key id");
  impl_->public_key.resize(32);
  size_t length = 32;
  check(EVP_PKEY_get_raw_public_key(impl_->key, reinterpret_cast<unsigned char*>(impl_->public_key.data()),
                                    &length) == 1,
        "public key");
}

UpdateSigner::~UpdateSigner() {
  EVP_PKEY_free(impl_->key);
  delete impl_;
}

std::string UpdateSigner::public_key_text() const {
  const std::string file = "untrusted comment: minisign public key\n" +
                           minisign::encode_base64("Ed" + impl_->key_id + impl_->public_key) + "\n";
  return minisign::encode_base64(file);
}

// The trusted comment must hold no line break: the reader wants exactly four lines.
std::string UpdateSigner::sign(std::string_view data, bool prehashed, std::string_view trusted_comment) const {
  std::string message(data);
  if (prehashed) {
    unsigned char digest[64];
    unsigned int length = 0;
    check(EVP_Digest(data.data(), data.size(), digest, &length, EVP_blake2b512(), nullptr) == 1, "digest");
    message.assign(reinterpret_cast<char*>(digest), length);
  }
  const std::string signature = ed25519_sign(impl_->key, message);
  // Signs the raw signature bytes followed by the comment, without the "trusted comment: " prefix,
  // just as verify() puts them together.
  const std::string global = ed25519_sign(impl_->key, signature + std::string(trusted_comment));
  const std::string file = "untrusted comment: signature from minisign secret key\n" +
                           minisign::encode_base64(std::string(prehashed ? "ED" : "Ed") + impl_->key_id + signature) +
                           "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
                           minisign::encode_base64(global) + "\n";
  return minisign::encode_base64(file);
}

}  // namespace tobri::fw::testing
