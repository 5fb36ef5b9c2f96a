// The app's one percent codec: the encoder for path segments, query values and
// fragment parts, the decoder, and the value of a hexadecimal digit that both
// and the URL parser read escapes and numbers with.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tobri::net {

// 0-15 for "0"-"9", "a"-"f" and "A"-"F"; -1 for any other character.
int hex_digit_value(int c);

// Appends the bytes to `out`, each byte for which `in_set` holds written as
// "%" and two upper-case hex digits.
template <class InSet>
void percent_encode_into(std::string& out, std::string_view bytes, InSet in_set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (in_set(b)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += ch;
    }
  }
}

// The text with every byte but the unreserved characters of RFC 3986
// (A-Z, a-z, 0-9, "-", ".", "_", "~") written as "%" and two upper-case hex
// digits: fit for a path segment, a query value or a fragment part alike.
std::string percent_encode(std::string_view text);

// What percent_decode does with a "%" that two hex digits do not follow.
enum class BrokenEscape {
  Refuse,         // the text does not decode
  KeepAsWritten,  // the "%" stays as it is, and what follows it is read on
                  // (the URL Standard's percent-decode)
};

// The bytes the text stands for: each "%" with two hex digits (either case)
// becomes that byte, every other character stays ("+" too). Never none with
// BrokenEscape::KeepAsWritten.
std::optional<std::string> percent_decode(std::string_view text, BrokenEscape broken = BrokenEscape::Refuse);

}  // namespace tobri::net
