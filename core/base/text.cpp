// The text helpers, each one walk of utf8_chars, on ICU's character
// properties.
#include "core/base/text.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tobri::core {
namespace {

// Builds cleaned, cut, quoted and repaired copies of UTF-8 text, and answers questions about it,
// from the characters utf8_chars yields. Functions that make a new string encode code points back
// through append_code_point, so an ill-formed sequence leaves them as U+FFFD; trim_white_space
// returns a view of the original bytes instead. truncate_bytes repairs its input through
// to_valid_utf8 before measuring, because a replacement can be longer than what it replaces.
void append_code_point(std::string& out, char32_t c) {
  char buf[U8_MAX_LENGTH];
  int32_t n = 0;
  U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(c));
  out.append(buf, static_cast<std::size_t>(n));
}

bool becomes_space(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029;
}

bool is_dropped(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Unassigned is judged by the Unicode data of the ICU in use, so a newly added character can be
// escaped under an older ICU.
bool is_printable(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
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

bool is_mark(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

}  // namespace

std::string clean_line_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t kept_end = 0;  // end of the last character that is not White_Space
  for (const Utf8Char ch : utf8_chars(text)) {
    char32_t c = ch.code_point;
    // Tested before is_dropped, whose range up to 0x1F also holds tab, LF and CR: the other way
    // round "a\tb" would give "ab".
    if (becomes_space(c)) {
      c = U' ';
    } else if (is_dropped(c)) {
      continue;
    }
    const bool white = u_isUWhiteSpace(static_cast<UChar32>(c));
    if (white && out.empty()) continue;  // leading White_Space
    append_code_point(out, c);
    if (!white) kept_end = out.size();
  }
  // For "a b  " out has grown to 5 bytes while kept_end stayed at 3.
  out.resize(kept_end);  // trailing White_Space
  return out;
}

std::string truncate_chars(std::string_view text, std::size_t n) {
  std::string out;
  // The loop appends before it counts, so with n == 0 the count would never match and the whole
  // text would come back.
  if (n == 0) return out;
  // Dividing the size instead of multiplying n keeps a huge n such as SIZE_MAX from overflowing.
  out.reserve(n <= text.size() / U8_MAX_LENGTH ? n * U8_MAX_LENGTH : text.size());
  std::size_t count = 0;
  for (const Utf8Char ch : utf8_chars(text)) {
    append_code_point(out, ch.code_point);
    if (++count == n) break;
  }
  return out;
}

std::string truncate_bytes(std::string_view text, std::size_t n) {
  std::string out = to_valid_utf8(text);
  if (out.size() <= n) return out;
  std::size_t end = 0;
  for (const Utf8Char ch : utf8_chars(out)) {
    // With "héllo" and n = 2, 'h' ends at 1 and 'é' at 3, so the cut falls at 1.
    if (ch.offset + ch.size > n) break;
    end = ch.offset + ch.size;
  }
  out.resize(end);
  return out;
}

std::string quote_text(std::string_view text, QuoteOptions options) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const Utf8Char ch : utf8_chars(text)) {
    const char32_t c = ch.code_point;
    switch (c) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      default: break;
    }
    if (is_printable(c) && !(options.escape_marks && is_mark(c))) {
      append_code_point(out, c);
    } else {
      out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
    }
  }
  out.push_back('"');
  return out;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const Utf8Char ch : utf8_chars(text)) {
    if (ch.well_formed) {
      out.append(bytes_of(text, ch));
    } else {
      append_code_point(out, ch.code_point);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (const Utf8Char ch : utf8_chars(text)) {
    if (!ch.well_formed) return false;
  }
  return true;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (auto it = utf8_chars(text).begin(); it != std::default_sentinel; ++it) ++n;
  return n;
}

std::string_view trim_white_space(std::string_view text) {
  // These starting values make first >= last hold when no character qualifies, which covers empty
  // and all-white text.
  std::size_t first = text.size();  // start of the first character that is not White_Space
  std::size_t last = 0;             // end of the last one
  for (const Utf8Char ch : utf8_chars(text)) {
    if (u_isUWhiteSpace(static_cast<UChar32>(ch.code_point))) continue;
    first = std::min(first, ch.offset);
    last = ch.offset + ch.size;
  }
  if (first >= last) return text.substr(0, 0);
  return text.substr(first, last - first);
}

bool is_blank(std::string_view text) {
  for (const Utf8Char ch : utf8_chars(text)) {
    if (!u_isUWhiteSpace(static_cast<UChar32>(ch.code_point))) return false;
  }
  return true;
}

}  // namespace tobri::core
