// Percent-encoding and -decoding, byte by byte.
#include "net/percent.h"

namespace tobri::net {
namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

int hex_digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // "%" is not unreserved, so it is written as "%25" and percent_decode gives back the exact
  // input.
  percent_encode_into(out, text, [](unsigned char c) { return !is_unreserved(c); });
  return out;
}

std::optional<std::string> percent_decode(std::string_view text, BrokenEscape broken) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape needs three characters from i on: a text ending in "%4" leaves two, so nothing
    // past the end is read. A bad first digit also makes low -1, so one test below covers both.
    const int high = text.size() - i >= 3 ? hex_digit_value(static_cast<unsigned char>(text[i + 1])) : -1;
    const int low = high >= 0 ? hex_digit_value(static_cast<unsigned char>(text[i + 2])) : -1;
    if (low < 0) {
      if (broken == BrokenEscape::Refuse) return std::nullopt;
      // Only the "%" is consumed, so "%%41" becomes "%A".
      out += '%';
      continue;
    }
    // "%2F" gives 2 * 16 + 15 = 47, the byte "/".
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace tobri::net
