// What the two readers over RapidJSON (the typed reader and the ordered_json
// reader) share about the text they read. Private to core/json.
#pragma once

#include <cstddef>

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

}  // namespace tobri::json::detail
