// Character counts and White_Space trimming on ICU's UTF-8 macros.
#include "core/plugins/text_measure.h"

#include <algorithm>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tobri::core::plugins {
namespace {

// Calls f(code point, start offset, end offset) for each character in order;
// an ill-formed subpart arrives as a negative code point.
template <class F>
void each_char(std::string_view text, F&& f) {
  std::size_t off = 0;
  while (off < text.size()) {
    const auto len = static_cast<int32_t>(std::min<std::size_t>(text.size() - off, INT32_MAX));
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(text.data() + off, i, len, c);
    f(c, off, off + static_cast<std::size_t>(i));
    off += static_cast<std::size_t>(i);
  }
}

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  each_char(text, [&](UChar32, std::size_t, std::size_t) { ++n; });
  return n;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t first = text.size();  // start of the first character that is not White_Space
  std::size_t last = 0;             // end of the last one
  each_char(text, [&](UChar32 c, std::size_t start, std::size_t end) {
    if (c >= 0 && u_isUWhiteSpace(c)) return;
    first = std::min(first, start);
    last = end;
  });
  if (first >= last) return text.substr(0, 0);
  return text.substr(first, last - first);
}

}  // namespace tobri::core::plugins
