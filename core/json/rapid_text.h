// What the readers over RapidJSON (the typed reader, the ordered_json reader,
// the footprint count and member_text) share about the text they read.
// Private to core/json.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/text.h"

namespace tobri::json::detail {

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline bool in_number(char c) {
  return core::is_ascii_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// RapidJSON turns an escaped trailing surrogate with no leading one before it
// into the bytes ED B0..BF xx; a valid text never holds them.
inline bool has_lone_surrogate(const char* s, std::size_t n) {
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (static_cast<unsigned char>(s[i]) == 0xed && static_cast<unsigned char>(s[i + 1]) >= 0xa0) return true;
  }
  return false;
}

// The number token that ends at byte `end` of `text`.
inline std::string_view number_before(std::string_view text, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && in_number(text[start - 1])) --start;
  return text.substr(start, end - start);
}

// The value of a JSON number token as a floating number, correctly rounded
// (RapidJSON's own conversion is not, at the edges of the range); none when
// it rounds to infinity. One too small for a double reads as zero.
std::optional<double> floating_value(std::string_view token);

// RapidJSON stops at a number it finds too big before it has read all of it
// (kParseErrorNumberTooBig, at the number's first byte), though some of those
// are JSON for a finite value: "0e309" is zero, and a long integer part can
// be undone by its exponent. Whether the number at `at` is such a one; then
// the reader reads the text once more from a copy passed through
// zero_floating_numbers(copy, at), taking the values of floating numbers from
// the text itself (number_before at the same places).
bool finite_number_at(std::string_view text, std::size_t at);

// Writes every number from `from` on that RapidJSON reads as a floating one
// (a fraction, an exponent, or more than 20 digits) as a zero with a
// fraction of the same length ("-1.5e400" becomes "-0.00000"), which it
// reads without complaint and as a floating number again. Every token keeps
// its place and its kind; a text that was not JSON stays so, as only whole
// JSON number tokens change. `from` is where a number begins; strings are
// passed over as JSON writes them.
void zero_floating_numbers(std::string& text, std::size_t from);

}  // namespace tobri::json::detail
