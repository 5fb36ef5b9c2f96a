// Lower-casing and White_Space on ICU.
#include "core/notes/search.h"

#include <algorithm>
#include <cstdint>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tobri::core::notes {
namespace {

// Calls f(code point, byte offset, byte length) for each character.
template <class F>
void for_each_char(std::string_view text, F&& f) {
  std::size_t off = 0;
  while (off < text.size()) {
    const auto len = static_cast<int32_t>(std::min<std::size_t>(text.size() - off, INT32_MAX));
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(text.data() + off, i, len, c);
    f(c < 0 ? 0xFFFD : c, off, static_cast<std::size_t>(i));
    off += static_cast<std::size_t>(i);
  }
}

}  // namespace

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
    if (end > start) words.push_back(lower_text(text.substr(start, end - start)));
  };
  for_each_char(text, [&](UChar32 c, std::size_t off, std::size_t len) {
    if (u_isUWhiteSpace(c)) {
      cut(off);
      start = off + len;
    }
  });
  cut(text.size());
  return words;
}

bool matches_all_words(std::span<const std::string> words, std::string_view lowered_body) {
  return std::all_of(words.begin(), words.end(), [&](const std::string& word) {
    return lowered_body.find(word) != std::string_view::npos;
  });
}

bool is_blank(std::string_view text) {
  bool blank = true;
  for_each_char(text, [&](UChar32 c, std::size_t, std::size_t) { blank = blank && u_isUWhiteSpace(c); });
  return blank;
}

}  // namespace tobri::core::notes
