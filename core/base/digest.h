// Digests of bytes, as text, and a keyed hash of short texts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_mac_ctx_st;

namespace tobri::core {

// The SHA-256 digest as 64 lower-case hexadecimal digits, high nibble first;
// none only when OpenSSL cannot compute it.
std::optional<std::string> sha256_hex(std::string_view bytes);

// SipHash-2-4 (OpenSSL's) of texts under a key drawn once per process from
// OpenSSL's random generator, so texts from outside cannot be chosen to share
// a value, as they can for std::hash. It costs about 70 ns a short text, some
// fifteen times std::hash. An object keeps OpenSSL's state between texts: one
// thread at a time.
class KeyedHash {
 public:
  // None when OpenSSL offers no SipHash or no random key.
  static std::unique_ptr<KeyedHash> make();
  ~KeyedHash();
  KeyedHash(const KeyedHash&) = delete;
  KeyedHash& operator=(const KeyedHash&) = delete;

  // 0 only in the unlikely case that OpenSSL fails midway.
  std::uint64_t operator()(std::string_view text) const;

 private:
  explicit KeyedHash(evp_mac_ctx_st* context) : context_(context) {}
  evp_mac_ctx_st* context_;
};

}  // namespace tobri::core
