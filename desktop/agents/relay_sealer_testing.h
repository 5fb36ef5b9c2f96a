// Test-only: the sealing side of sealed queued calls, as the service or an
// agent makes them: a fresh ephemeral X25519 key, the same derivation and
// label as the opener, AES-256-GCM with a random nonce.
#pragma once

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/agents/relay_seal.h"

namespace tobri::desktop::testing {

// The raw envelope bytes for `plaintext` sealed to `device_public`.
inline std::vector<std::uint8_t> seal_bytes(std::string_view plaintext, const SealKey& device_public) {
  // Throws instead of returning a broken envelope, which would let a test that expects a failed
  // opening pass for the wrong reason.
  const auto check = [](bool ok) {
    if (!ok) throw std::runtime_error("sealing failed");
  };
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> gen(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr),
                                                                   &EVP_PKEY_CTX_free);
  EVP_PKEY* raw = nullptr;
  // The && chain stops at the first failure, so a null context is never used. The generated key is
  // owned by nobody until the next statement wraps it.
  check(gen && EVP_PKEY_keygen_init(gen.get()) == 1 && EVP_PKEY_keygen(gen.get(), &raw) == 1);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ephemeral(raw, &EVP_PKEY_free);
  // Holds only the public half, which is enough for the peer side of the key agreement.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> device(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, device_public.data(), device_public.size()),
      &EVP_PKEY_free);
  check(device != nullptr);

  SealKey ephemeral_public{};
  std::size_t length = ephemeral_public.size();
  check(EVP_PKEY_get_raw_public_key(ephemeral.get(), ephemeral_public.data(), &length) == 1);

  std::uint8_t shared[32];
  length = sizeof shared;
  // Combines the ephemeral secret with the device's public key; the opener reaches the same 32
  // bytes from the device's secret and the ephemeral public key.
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> agree(EVP_PKEY_CTX_new(ephemeral.get(), nullptr),
                                                                    &EVP_PKEY_CTX_free);
  check(agree && EVP_PKEY_derive_init(agree.get()) == 1 && EVP_PKEY_derive_set_peer(agree.get(), device.get()) == 1 &&
        EVP_PKEY_derive(agree.get(), shared, &length) == 1);

  std::uint8_t salt[64];
  // The order matters: ephemeral key in bytes 0 to 31, device key in 32 to 63. Swapped halves
  // would derive another AES key and the tag would not match.
  std::copy(ephemeral_public.begin(), ephemeral_public.end(), salt);
  std::copy(device_public.begin(), device_public.end(), salt + 32);
  std::uint8_t key[32];
  length = sizeof key;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> kdf(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr),
                                                                  &EVP_PKEY_CTX_free);
  // The derive init has to come before the parameters are set. On input, length asks for 32 bytes
  // of output, the size of an AES-256 key.
  check(kdf && EVP_PKEY_derive_init(kdf.get()) == 1 && EVP_PKEY_CTX_set_hkdf_md(kdf.get(), EVP_sha256()) == 1 &&
        EVP_PKEY_CTX_set1_hkdf_salt(kdf.get(), salt, sizeof salt) == 1 &&
        EVP_PKEY_CTX_set1_hkdf_key(kdf.get(), shared, sizeof shared) == 1 &&
        EVP_PKEY_CTX_add1_hkdf_info(kdf.get(), reinterpret_cast<const unsigned char*>(kSealLabel.data()),
                                    static_cast<int>(kSealLabel.size())) == 1 &&
        EVP_PKEY_derive(kdf.get(), key, &length) == 1);

  // The envelope grows in the order in which the opener reads it: ephemeral key, nonce,
  // ciphertext, tag.
  std::vector<std::uint8_t> out(ephemeral_public.begin(), ephemeral_public.end());
  std::uint8_t nonce[12];
  check(RAND_bytes(nonce, sizeof nonce) == 1);
  out.insert(out.end(), nonce, nonce + sizeof nonce);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> aes(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  // The cipher is chosen first without a key, because the nonce length must be set before the
  // nonce itself is handed over.
  check(aes && EVP_EncryptInit_ex(aes.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(aes.get(), EVP_CTRL_GCM_SET_IVLEN, sizeof nonce, nullptr) == 1 &&
        EVP_EncryptInit_ex(aes.get(), nullptr, nullptr, key, nonce) == 1);
  std::vector<std::uint8_t> cipher(plaintext.size() + 16);
  int written = 0;
  // An empty plaintext skips the update and leaves written at 0; the final step still yields a
  // tag, so the envelope is 60 bytes.
  if (!plaintext.empty()) {
    check(EVP_EncryptUpdate(aes.get(), cipher.data(), &written,
                            reinterpret_cast<const unsigned char*>(plaintext.data()),
                            static_cast<int>(plaintext.size())) == 1);
  }
  int tail = 0;
  // GCM adds no padding, so tail stays 0, but the tag can only be read after this call.
  check(EVP_EncryptFinal_ex(aes.get(), cipher.data() + written, &tail) == 1);
  // Cuts off the 16 spare bytes: a plaintext of 7 bytes had a buffer of 23 and keeps 7.
  cipher.resize(static_cast<std::size_t>(written + tail));
  std::uint8_t tag[16];
  check(EVP_CIPHER_CTX_ctrl(aes.get(), EVP_CTRL_GCM_GET_TAG, sizeof tag, tag) == 1);
  out.insert(out.end(), cipher.begin(), cipher.end());
  out.insert(out.end(), tag, tag + sizeof tag);
  return out;
}

// The sealed text (unpadded base64url) for `plaintext`.
inline std::string seal_text(std::string_view plaintext, const SealKey& device_public) {
  // Each call draws a new key and nonce, so sealing the same text twice gives different results.
  const auto bytes = seal_bytes(plaintext, device_public);
  return base64url_encode(bytes.data(), bytes.size());
}

}  // namespace tobri::desktop::testing
