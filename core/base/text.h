// Text helpers shared by the core services: the one walk over the characters
// of a UTF-8 text, making one clean line of text, cutting a text to a number
// of characters or of bytes, trimming and counting, and the quoted form of a
// text used in messages and debug output. All take and give UTF-8.
#pragma once

#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace tobri::core {

// One character of a UTF-8 text as utf8_chars reads it.
struct Utf8Char {
  char32_t code_point = 0;  // U+FFFD for an ill-formed subpart
  std::size_t offset = 0;   // where its bytes start in the text
  std::size_t size = 0;     // how many bytes it takes, 1 to 4
  bool well_formed = true;  // false for an ill-formed subpart read as U+FFFD

  friend bool operator==(const Utf8Char&, const Utf8Char&) = default;
};

// The character that starts at byte `offset` (< text.size()) of the text. An
// ill-formed sequence is read as one U+FFFD per maximal ill-formed subpart
// (the Unicode recommended practice, ICU's U8_NEXT), so every byte belongs to
// exactly one character and the walk never stops early.
inline Utf8Char utf8_char_at(std::string_view text, std::size_t offset) {
  // U8_NEXT indexes with int32_t; a window of at most INT32_MAX bytes from
  // the offset keeps any text length in range.
  const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size() - offset, INT32_MAX));
  const char* start = text.data() + offset;
  int32_t i = 0;
  UChar32 c = 0;
  U8_NEXT(start, i, length, c);
  if (c < 0) return Utf8Char{U'\uFFFD', offset, static_cast<std::size_t>(i), false};
  return Utf8Char{static_cast<char32_t>(c), offset, static_cast<std::size_t>(i), true};
}

// The characters of a UTF-8 text in order, each with where its bytes are:
//   for (const Utf8Char ch : utf8_chars(text)) ...
class Utf8Chars {
 public:
  class Iterator {
   public:
    using value_type = Utf8Char;
    using difference_type = std::ptrdiff_t;

    Iterator() = default;
    const Utf8Char& operator*() const { return ch_; }
    const Utf8Char* operator->() const { return &ch_; }
    Iterator& operator++() {
      read(ch_.offset + ch_.size);
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(std::default_sentinel_t) const { return ch_.size == 0; }

   private:
    friend class Utf8Chars;
    explicit Iterator(std::string_view text) : text_(text) { read(0); }
    void read(std::size_t offset) {
      ch_ = offset < text_.size() ? utf8_char_at(text_, offset) : Utf8Char{0, offset, 0, true};
    }

    std::string_view text_;
    Utf8Char ch_;  // size 0 past the end
  };

  explicit Utf8Chars(std::string_view text) : text_(text) {}
  Iterator begin() const { return Iterator(text_); }
  std::default_sentinel_t end() const { return {}; }

 private:
  std::string_view text_;
};

inline Utf8Chars utf8_chars(std::string_view text) { return Utf8Chars(text); }

// The bytes of one character of the text.
inline std::string_view bytes_of(std::string_view text, const Utf8Char& ch) {
  return text.substr(ch.offset, ch.size);
}

// True when the text holds no ill-formed sequence.
bool is_valid_utf8(std::string_view text);

// The number of characters (Unicode scalar values) of the text.
std::size_t char_count(std::string_view text);

// The text without its leading and trailing Unicode White_Space characters,
// as a view into `text`; empty when nothing else is left.
std::string_view trim_white_space(std::string_view text);

// True when the text is empty or holds nothing but White_Space characters.
bool is_blank(std::string_view text);

// '0' to '9', whatever the locale.
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// One line of text. Tab, line feed, carriage return, U+2028 and U+2029 each
// become one space; the other C0 and C1 controls (U+0000..U+001F,
// U+007F..U+009F), the bidirectional embeddings and overrides U+202A..U+202E
// and the isolates U+2066..U+2069 are dropped; every other character passes.
// The result is trimmed of leading and trailing Unicode White_Space; runs of
// spaces inside stay. Never fails.
std::string clean_line_text(std::string_view text);

// The first n characters (Unicode scalar values) of the text, or all of it
// when it is shorter. Never cuts inside a character.
std::string truncate_chars(std::string_view text, std::size_t n);

// The text as to_valid_utf8 gives it, cut to at most n bytes: the longest
// start of it that ends where a character ends.
std::string truncate_bytes(std::string_view text, std::size_t n);

// The text between double quotes, with '"' and '\' preceded by a backslash,
// tab, carriage return and line feed written as \t, \r and \n, and every other
// character that is not printable (controls, format characters, line and
// paragraph separators, surrogates, private-use and unassigned code points) as
// \u{hex} in lower case: "2024-2-1" -> "\"2024-2-1\"", "a\x01" -> "\"a\\u{1}\"".
// `options` changes a rule or two for a message that wants them.
struct QuoteOptions {
  bool escape_marks = false;  // combining marks (Mn, Mc, Me) written \u{hex} too
};
std::string quote_text(std::string_view text, QuoteOptions options = {});

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD (one per
// maximal ill-formed subpart); well-formed text comes back unchanged.
std::string to_valid_utf8(std::string_view text);

// All of them read their input as UTF-8 through utf8_chars: an ill-formed
// sequence in it is read as one U+FFFD REPLACEMENT CHARACTER per maximal
// ill-formed subpart (the Unicode recommended practice), so what they return
// is always well-formed UTF-8, each replacement counts as one character and
// none is White_Space.

}  // namespace tobri::core
