// Lower-casing and White_Space on ICU.
#include "core/notes/search.h"

#include <algorithm>
#include <cstdint>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tobri::core::notes {

// Turns page bodies and search texts into the same lower-cased form, so that a plain byte search
// can compare them. Both sides must pass through lower_text; a word lower-cased any other way
// could miss its match.
std::string lower_text(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::vector<std::string> split_search_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  auto cut = [&](std::size_t end) {
    // Two spaces in a row give an empty range here, which adds no word.
    if (end > start) words.push_back(lower_text(text.substr(start, end - start)));
  };
  for (const Utf8Char ch : utf8_chars(text)) {
    if (u_isUWhiteSpace(static_cast<UChar32>(ch.code_point))) {
      cut(ch.offset);
      start = ch.offset + ch.size;
    }
  }
  // The last word has no white space after it to trigger a cut.
  cut(text.size());
  return words;
}

bool matches_all_words(std::span<const std::string> words, std::string_view lowered_body) {
  return std::all_of(words.begin(), words.end(), [&](const std::string& word) {
    return lowered_body.find(word) != std::string_view::npos;
  });
}

}  // namespace tobri::core::notes
