// What the two readers over RapidJSON (the typed reader and the ordered_json
// reader) share about the text they read. Private to core/json.
#pragma once

#include <cstddef>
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

// RapidJSON refuses a number whose exponent passes 308 (as "too big") even
// when its significand is zero, though "0e309" is JSON for zero. Whether the
// number token at `at` has a zero significand: then a reader reads the text
// again with such exponents cleared.
inline bool has_zero_significand(std::string_view text, std::size_t at) {
  if (at < text.size() && text[at] == '-') ++at;
  const std::size_t start = at;
  while (at < text.size() && (text[at] == '0' || text[at] == '.')) ++at;
  return at > start && (at == text.size() || !core::is_ascii_digit(text[at]));
}

// Makes every exponent digit of a number with a zero significand a "0", from
// `from` on, which is where a number begins: the text keeps its length and
// the places of its tokens, and every number its value. Strings are passed
// over as JSON writes them; bytes after a fault may be misread, but only
// digits are ever changed into digits, so a text that was not JSON stays so.
inline void clear_exponents_of_zeros(std::string& text, std::size_t from) {
  bool in_string = false;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    if (c != '-' && !core::is_ascii_digit(c)) continue;
    std::size_t j = c == '-' ? i + 1 : i;
    bool zero = true;
    for (; j < text.size() && (core::is_ascii_digit(text[j]) || text[j] == '.'); ++j) {
      if (text[j] != '0' && text[j] != '.') zero = false;
    }
    if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
      ++j;
      if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
      for (; j < text.size() && core::is_ascii_digit(text[j]); ++j) {
        if (zero) text[j] = '0';
      }
    }
    i = j - 1;
  }
}

}  // namespace tobri::json::detail
