// Code-point walks over UTF-8 for the text helpers, on ICU's UTF-8 macros and
// character properties.
#include "core/base/text.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tobri::core {
namespace {

constexpr UChar32 kReplacement = 0xFFFD;

// Calls f(code point) for each character of the text in order until f answers
// false. Ill-formed bytes arrive as U+FFFD, one per maximal ill-formed subpart
// (U8_NEXT's rule).
template <class F>
void for_each_code_point(std::string_view text, F&& f) {
  const char* p = text.data();
  std::size_t off = 0;
  while (off < text.size()) {
    // U8_NEXT indexes with int32_t; a window of at most INT32_MAX bytes from
    // the current position keeps any text length in range.
    const auto len = static_cast<int32_t>(std::min<std::size_t>(text.size() - off, INT32_MAX));
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(p + off, i, len, c);
    off += static_cast<std::size_t>(i);
    if (!f(c < 0 ? kReplacement : c)) return;
  }
}

void append_code_point(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  int32_t n = 0;
  U8_APPEND_UNSAFE(buf, n, c);
  out.append(buf, static_cast<std::size_t>(n));
}

bool becomes_space(UChar32 c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029;
}

bool is_dropped(UChar32 c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool is_printable(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string clean_line_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t kept_end = 0;  // end of the last character that is not White_Space
  for_each_code_point(text, [&](UChar32 c) {
    if (becomes_space(c)) {
      c = 0x20;
    } else if (is_dropped(c)) {
      return true;
    }
    const bool white = u_isUWhiteSpace(c);
    if (white && out.empty()) return true;  // leading White_Space
    append_code_point(out, c);
    if (!white) kept_end = out.size();
    return true;
  });
  out.resize(kept_end);  // trailing White_Space
  return out;
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  std::string out;
  if (n == 0) return out;
  out.reserve(n <= text.size() / U8_MAX_LENGTH ? n * U8_MAX_LENGTH : text.size());
  std::size_t count = 0;
  for_each_code_point(text, [&](UChar32 c) {
    append_code_point(out, c);
    return ++count < n;
  });
  return out;
}

std::string quote_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for_each_code_point(text, [&](UChar32 c) {
    switch (c) {
      case '"': out += "\\\""; return true;
      case '\\': out += "\\\\"; return true;
      case '\t': out += "\\t"; return true;
      case '\r': out += "\\r"; return true;
      case '\n': out += "\\n"; return true;
      default: break;
    }
    if (is_printable(c)) {
      append_code_point(out, c);
    } else {
      out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
    }
    return true;
  });
  out.push_back('"');
  return out;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](UChar32 c) {
    append_code_point(out, c);
    return true;
  });
  return out;
}

}  // namespace tobri::core
