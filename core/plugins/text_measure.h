// How the manifest rules measure text: characters are Unicode scalar values,
// and trimming removes leading and trailing characters with the Unicode
// White_Space property. Ill-formed UTF-8 counts as one character per maximal
// ill-formed subpart, as the core text helpers read it.
#pragma once

#include <cstddef>
#include <string_view>

namespace tobri::core::plugins {

std::size_t char_count(std::string_view text);

// The text without leading and trailing White_Space (a view into `text`).
std::string_view trim_white_space(std::string_view text);

// The number of characters of the trimmed text.
inline std::size_t trimmed_char_count(std::string_view text) {
  return char_count(trim_white_space(text));
}

}  // namespace tobri::core::plugins
