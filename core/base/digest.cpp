/*
 * Computes SHA-256 as hexadecimal text and SipHash as a 64-bit number, both through OpenSSL's EVP
 * interface. The first caller of KeyedHash::make fetches the algorithm and draws the key; later
 * objects reuse both, so equal texts hash alike across objects within one process but not across
 * runs. Each object owns one context, keyed in make and restarted for every text.
 */
#include "core/base/digest.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <cstring>

namespace tobri::core {

std::optional<std::string> sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    return std::nullopt;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    // A byte 0x3C becomes '3' (shifted down by four) and then 'c' (masked), so every byte gives
    // two digits and leading zeros are kept.
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

namespace {

// The process's SipHash and its key, made on first use; the key stays empty
// when OpenSSL has no random bytes to give.
struct SipHashKey {
  SipHashKey() : mac(EVP_MAC_fetch(nullptr, "SIPHASH", nullptr)) {
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) key_made = false;
  }
  EVP_MAC* mac;
  std::array<unsigned char, 16> key{};
  bool key_made = true;
};

const SipHashKey& sip_hash_key() {
  static const SipHashKey made;
  return made;
}

}  // namespace

std::unique_ptr<KeyedHash> KeyedHash::make() {
  const SipHashKey& sip = sip_hash_key();
  if (!sip.mac || !sip.key_made) return nullptr;
  EVP_MAC_CTX* context = EVP_MAC_CTX_new(sip.mac);
  if (!context) return nullptr;
  // Asks for 8 bytes, since SipHash gives 16 by default and the result must fill a uint64_t. The
  // parameter stores the address of size, which must therefore live until EVP_MAC_init has run.
  std::size_t size = 8;
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size), OSSL_PARAM_construct_end()};
  if (EVP_MAC_init(context, sip.key.data(), sip.key.size(), params) != 1) {
    // No KeyedHash owns the context yet, so it has to be freed by hand on this path.
    EVP_MAC_CTX_free(context);
    return nullptr;
  }
  return std::unique_ptr<KeyedHash>(new KeyedHash(context));
}

KeyedHash::~KeyedHash() { EVP_MAC_CTX_free(context_); }

std::uint64_t KeyedHash::operator()(std::string_view text) const {
  // Started again without a key, the context keeps the one it was given.
  std::array<unsigned char, 8> out{};
  std::size_t length = 0;
  if (EVP_MAC_init(context_, nullptr, 0, nullptr) != 1 ||
      EVP_MAC_update(context_, reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1 ||
      EVP_MAC_final(context_, out.data(), &length, out.size()) != 1 || length != out.size()) {
    return 0;
  }
  std::uint64_t value = 0;
  std::memcpy(&value, out.data(), out.size());
  return value;
}

}  // namespace tobri::core
