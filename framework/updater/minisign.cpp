/*
 * Reads minisign public keys and checks signatures with OpenSSL. Key and signature texts take the
 * same path: a size limit, an outer Base64 layer, a split into lines, then an inner Base64 layer
 * whose decoded bytes have a fixed layout. The key that parse_public_key() returns is what
 * verify() needs, and verify() passes only when the key ids match and both signatures hold, one
 * over the data and one over the first signature with its comment. Nothing is shared between
 * calls.
 */
#include "framework/updater/minisign.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace tobri::fw::minisign {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using DigestCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// The closing space belongs to the prefix; a line without it is refused.
constexpr std::string_view kUntrusted = "untrusted comment: ";
// Its length also tells verify() where the signed part of the comment line starts.
constexpr std::string_view kTrusted = "trusted comment: ";

Unexpected<Error> refuse(std::string message) { return fail(ErrorCode::Other, std::move(message)); }

// The text's lines, without their "\n" or "\r\n"; a last line without "\n"
// counts too.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the text given, so that text must outlive them. "a\r\nb" gives "a" and
  // "b"; "a\n" gives only "a", which is why a file's closing line break does not upset the line
  // counts below.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// substr() stops at the text's end, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The signature must point to at least 64 bytes; both calls in verify() check that length first. A
// failure inside OpenSSL counts as a mismatch.
bool ed25519_verify(const std::array<uint8_t, 32>& public_key, std::string_view message, const uint8_t* signature) {
  Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()),
          &EVP_PKEY_free);
  if (!key) return false;
  DigestCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // No digest is named, because Ed25519 does its own hashing and takes the message whole.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature, 64, reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

// Gives the 64 raw digest bytes, not hex. A failure gives none, so that it cannot pass for a
// digest.
std::optional<std::string> blake2b512(std::string_view data) {
  DigestCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), out, &length) != 1) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<char*>(out), length);
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  // Whole groups of four only; the empty text is refused too.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    // "=" only as the last one or two characters.
    const bool pad = c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text.back() == '=');
    if (!plain && !pad) return std::nullopt;
  }
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes, three for each group. "QQ==" gives 3, and one is
  // taken off for each "=", leaving the 1 real byte.
  std::size_t size = static_cast<std::size_t>(n);
  if (text.back() == '=') --size;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
  out.resize(size);
  return out;
}

std::string encode_base64(std::string_view bytes) {
  // EVP_EncodeBlock also writes a closing NUL, hence the extra byte. Four bytes need (4 + 2) / 3 *
  // 4 + 1 = 9; the count returned is 8, and the resize drops the NUL.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

Result<PublicKey> parse_public_key(std::string_view base64_text) {
  if (base64_text.size() > kMaxKeyText) return refuse("the update key is too long");
  auto file = decode_base64(base64_text);
  if (!file) return refuse("the update key is not Base64");
  const auto lines = lines_of(*file);
  if (lines.size() != 2 || !starts_with(lines[0], kUntrusted)) return refuse("the update key is not a minisign public key");
  auto raw = decode_base64(lines[1]);
  // 42 bytes: 2 for the algorithm, 8 for the key id at offset 2, 32 for the key at offset 10. The
  // copies below rely on this length.
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return refuse("the update key is not a minisign public key");
  PublicKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

Status verify(const PublicKey& key, std::string_view data, std::string_view signature_base64_text) {
  if (signature_base64_text.size() > kMaxSignatureText) return refuse("the signature is too long");
  auto file = decode_base64(signature_base64_text);
  if (!file) return refuse("the signature is not Base64");
  const auto lines = lines_of(*file);
  if (lines.size() != 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted)) {
    return refuse("the signature is not a minisign signature");
  }
  auto raw = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // 74 bytes: 2 for the algorithm, 8 for the key id, 64 for the signature. The fixed offsets below
  // rely on both lengths.
  if (!raw || raw->size() != 74 || !global || global->size() != 64) {
    return refuse("the signature is not a minisign signature");
  }
  const std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return refuse("the signature's algorithm is unknown");
  // Tells a signature by another key from a damaged update, which would otherwise both end as a
  // mismatch below.
  if (CRYPTO_memcmp(raw->data() + 2, key.key_id.data(), key.key_id.size()) != 0) {
    return refuse("the signature was made with another key");
  }
  const auto* signature = reinterpret_cast<const uint8_t*>(raw->data() + 10);
  // Stays empty for "Ed", and the data itself is then verified. It must live until the check
  // below, which only views it.
  std::optional<std::string> digest;
  if (algorithm == "ED") {
    digest = blake2b512(data);
    if (!digest) return refuse("could not hash the update");
  }
  if (!ed25519_verify(key.key, digest ? std::string_view(*digest) : data, signature)) {
    return refuse("the signature does not match the update");
  }
  const std::string_view comment = lines[2].substr(kTrusted.size());
  // The second signature covers the raw 64 bytes of the first, then the comment without its prefix
  // or line ending. Changing one letter of the comment, or pairing it with another signature,
  // makes this check fail.
  std::string signed_comment(raw->data() + 10, 64);
  signed_comment.append(comment);
  if (!ed25519_verify(key.key, signed_comment, reinterpret_cast<const uint8_t*>(global->data()))) {
    return refuse("the signature's trusted comment does not match");
  }
  return Ok{};
}

}  // namespace tobri::fw::minisign
