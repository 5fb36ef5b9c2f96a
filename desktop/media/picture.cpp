// The art key through OpenSSL's SipHash, Base64 through OpenSSL's encoder.
#include "desktop/media/picture.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

namespace tobri::desktop::media {

// Names a picture by a hash of its item's texts, writes a picture as a data URL, and checks
// whether an app id has the form of a desktop entry name. The functions share no state and can be
// called in any order. art_key throws std::runtime_error when OpenSSL cannot supply or run the
// hash, so it never returns a partial key.
std::string art_key(std::string_view app_id, std::string_view title, std::string_view artist,
                    std::string_view album) {
  std::string bytes;
  bytes.reserve(app_id.size() + title.size() + artist.size() + album.size() + 4);
  for (std::string_view part : {app_id, title, artist, album}) {
    bytes.append(part);
    // The byte 0xFF does not occur in valid UTF-8, so it marks where a part ends: "ab" with "c"
    // and "a" with "bc" give different input.
    bytes.push_back(static_cast<char>(0xFF));
  }
  std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "SIPHASH", nullptr), EVP_MAC_free);
  if (!mac) throw std::runtime_error("SipHash is not available");
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_new(mac.get()), EVP_MAC_CTX_free);
  const std::array<unsigned char, 16> key{};
  // OpenSSL's defaults are a 16-byte result and 2 and 4 rounds, so all three are set. The
  // parameters point at these variables, which must live until EVP_MAC_init has read them.
  unsigned int size = 8, c_rounds = 1, d_rounds = 3;
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_SIZE, &size),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
      OSSL_PARAM_construct_end(),
  };
  std::array<unsigned char, 8> out{};
  size_t written = 0;
  if (!ctx || EVP_MAC_init(ctx.get(), key.data(), key.size(), params) != 1 ||
      EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1 ||
      EVP_MAC_final(ctx.get(), out.data(), &written, out.size()) != 1 || written != out.size()) {
    throw std::runtime_error("SipHash failed");
  }
  // The hash is a 64-bit number whose bytes come least significant first.
  uint64_t value = 0;
  // Bytes 01 02 followed by six zeros give 0x0201, printed as "0000000000000201".
  for (size_t i = 0; i < out.size(); ++i) value |= uint64_t{out[i]} << (8 * i);
  return fmt::format("{:016x}", value);
}

std::string data_url(const fw::MediaImage& image) {
  std::string out = "data:" + image.content_type + ";base64,";
  const size_t head = out.size();
  // Room for the padded text plus the NUL that EVP_EncodeBlock appends: 4 bytes need 4 * ((4 + 2)
  // / 3) = 8 characters and 1 more. The second resize cuts the NUL off.
  out.resize(head + 4 * ((image.bytes.size() + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + head), image.bytes.data(),
                                static_cast<int>(image.bytes.size()));
  out.resize(head + static_cast<size_t>(n));
  return out;
}

bool is_desktop_file_id(std::string_view app_id) {
  if (app_id.empty() || app_id.size() > 255 || app_id.front() == '.') return false;
  for (char c : app_id) {
    // Plain ranges keep the test independent of the locale; slashes and bytes outside ASCII fail
    // it.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace tobri::desktop::media
