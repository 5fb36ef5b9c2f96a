// Opening sealed queued calls with OpenSSL: X25519, HKDF-SHA256, AES-256-GCM.
#include "desktop/agents/relay_seal.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>

#include "core/base/text.h"
#include "core/json/convert.h"
#include "core/json/parse.h"

namespace tobri::desktop {
namespace {

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Secret bytes wiped when they go out of scope.
template <std::size_t N>
struct Secret {
  std::array<std::uint8_t, N> bytes{};
  Secret() = default;
  // Without copies, the destructor wipes the only instance; functions therefore take a Secret by
  // reference.
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  // A plain memset just before the storage ends may be optimized away; OPENSSL_cleanse is not.
  ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Gives a base64url symbol's 6-bit value, 0 to 63, or -1 for anything else, including the standard
// alphabet's '+' and '/' and the padding '='.
int symbol_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// X25519 of the device's secret key and the sender's ephemeral public key.
bool shared_secret(const SealKey& secret, const std::uint8_t* ephemeral, Secret<32>& out) {
  PkeyPtr own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, secret.data(), secret.size()),
              &EVP_PKEY_free);
  PkeyPtr peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, ephemeral, kSealKeyBytes),
               &EVP_PKEY_free);
  // Either constructor returns null when it fails, so both handles are checked before the context
  // uses them.
  if (!own || !peer) return false;
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new(own.get(), nullptr), &EVP_PKEY_CTX_free);
  // Goes in as the room in the buffer and comes back as the bytes written; anything but a full 32
  // counts as failure.
  std::size_t length = out.bytes.size();
  // OpenSSL refuses an all-zero result (a low-order point); that envelope
  // could not open with the matching tag anyway.
  return ctx && EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) == 1 &&
         EVP_PKEY_derive(ctx.get(), out.bytes.data(), &length) == 1 && length == out.bytes.size();
}

bool derive_key(const Secret<32>& shared, const std::uint8_t* ephemeral, const SealKey& device_public,
                Secret<32>& key) {
  // The salt is the ephemeral key in bytes 0 to 31, then the device's public key in 32 to 63. The
  // sender must use the same order, or the keys differ and the tag does not match.
  std::array<std::uint8_t, 64> salt{};
  std::copy(ephemeral, ephemeral + kSealKeyBytes, salt.begin());
  std::copy(device_public.begin(), device_public.end(), salt.begin() + kSealKeyBytes);
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), &EVP_PKEY_CTX_free);
  std::size_t length = key.bytes.size();
  // The chain stops at the first failing call. Digest, salt, key and info must be set before the
  // derive, and another label as info would give another key.
  return ctx && EVP_PKEY_derive_init(ctx.get()) == 1 &&
         EVP_PKEY_CTX_hkdf_mode(ctx.get(), EVP_PKEY_HKDEF_MODE_EXTRACT_AND_EXPAND) == 1 &&
         EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) == 1 &&
         EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), salt.data(), static_cast<int>(salt.size())) == 1 &&
         EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), shared.bytes.data(), static_cast<int>(shared.bytes.size())) == 1 &&
         EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(kSealLabel.data()),
                                     static_cast<int>(kSealLabel.size())) == 1 &&
         EVP_PKEY_derive(ctx.get(), key.bytes.data(), &length) == 1 && length == key.bytes.size();
}

// AES-256-GCM: the plaintext only when the tag matches (OpenSSL compares it
// in constant time).
std::optional<std::string> decrypt(const Secret<32>& key, const std::uint8_t* nonce, const std::uint8_t* cipher,
                                   std::size_t size, const std::uint8_t* tag) {
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) return std::nullopt;
  // Three steps, because the nonce length can be set only once the cipher is chosen, and must be
  // set before the key and nonce are loaded.
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kSealNonceBytes), nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), nonce) != 1) {
    return std::nullopt;
  }
  // GCM adds no padding, so the plaintext is as long as the ciphertext.
  std::string plain(size, '\0');
  int written = 0;
  // An empty ciphertext skips this call, but its tag is still checked below.
  if (size > 0 && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written, cipher,
                                    static_cast<int>(size)) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  int tail = 0;
  // The tag must be in place before the final call, which does the comparison. Until that
  // succeeds, plain holds unverified bytes, so a failure wipes them instead of returning them.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kSealTagBytes),
                          const_cast<std::uint8_t*>(tag)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &tail) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return std::nullopt;
  }
  plain.resize(static_cast<std::size_t>(written + tail));
  return plain;
}

}  // namespace

std::string base64url_encode(const std::uint8_t* data, std::size_t size) {
  // The extra byte is for the terminating NUL, which EVP_EncodeBlock writes but does not count.
  // For 32 bytes this reserves 45, the call returns 44, and dropping one '=' leaves 43.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text) {
  const std::size_t rest = text.size() % 4;
  // Four symbols carry three bytes; a single symbol left over has 6 bits, too few for a byte.
  if (rest == 1) return std::nullopt;
  std::string standard;
  standard.reserve(text.size() + 3);
  for (char c : text) {
    // Padding, white space and the standard '+' and '/' are refused here, so the only '=' the
    // decoder sees are those appended below.
    if (symbol_value(c) < 0) return std::nullopt;
    standard.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
  }
  if (rest != 0) {
    // The last symbol carries 4 (two symbols) or 2 (three symbols) bits
    // that belong to no byte; they must be zero.
    const int last = symbol_value(text.back());
    // Otherwise several texts would decode to the same bytes: "QQ" is 0x41, and "QR" would be too.
    // R has the value 17, and 17 & 0x0F is 1, so it is refused.
    if ((rest == 2 && (last & 0x0F) != 0) || (rest == 3 && (last & 0x03) != 0)) return std::nullopt;
    standard.append(4 - rest, '=');
  }
  std::vector<std::uint8_t> out(standard.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(standard.data()),
                                static_cast<int>(standard.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the bytes that padding stands for, so one is cut for each '=' added: 43
  // symbols padded to 44 give 33 bytes, cut to 32.
  out.resize(static_cast<std::size_t>(n) - (rest == 0 ? 0 : 4 - rest));
  return out;
}

// Bad text, a wrong tag and plaintext that is not JSON all give nullopt, so a caller cannot tell
// them apart.
std::optional<nlohmann::json> open_sealed_call(std::string_view sealed, const SealKey& device_secret,
                                               const SealKey& device_public) {
  const std::string_view trimmed = core::trim_white_space(sealed);
  // Checked before decoding, so an overlong text costs no buffer; white space around it does not
  // count.
  if (trimmed.size() > kSealedTextMax) return std::nullopt;
  const auto bytes = base64url_decode(trimmed);
  // The minimum keeps the subtraction for cipher_size from wrapping below zero; an envelope of
  // exactly that size has an empty ciphertext.
  if (!bytes || bytes->size() < kSealMinBytes) return std::nullopt;
  // The envelope is read by position: ephemeral key, nonce, ciphertext, tag. These pointers lead
  // into bytes, which must stay alive and unchanged until decrypt returns.
  const std::uint8_t* ephemeral = bytes->data();
  const std::uint8_t* nonce = ephemeral + kSealKeyBytes;
  const std::uint8_t* cipher = nonce + kSealNonceBytes;
  const std::size_t cipher_size = bytes->size() - kSealMinBytes;
  const std::uint8_t* tag = cipher + cipher_size;

  std::optional<std::string> plain;
  {
    Secret<32> shared;
    Secret<32> key;
    if (!shared_secret(device_secret, ephemeral, shared)) return std::nullopt;
    if (!derive_key(shared, ephemeral, device_public, key)) return std::nullopt;
    plain = decrypt(key, nonce, cipher, cipher_size, tag);
  }  // the shared secret and the key are wiped here
  if (!plain) return std::nullopt;
  auto value = json::parse(*plain);
  // Wiped after parsing but before the result is checked, so the failure return below is covered
  // too.
  OPENSSL_cleanse(plain->data(), plain->size());
  if (!value) return std::nullopt;
  return json::to_nlohmann(*value);
}

}  // namespace tobri::desktop
