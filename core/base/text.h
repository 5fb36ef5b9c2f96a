// Text helpers shared by the core services: making one clean line of text,
// cutting a text to a number of characters, and the quoted form of a text used
// in messages and debug output. All take and give UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tobri::core {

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

// The text between double quotes, with '"' and '\' preceded by a backslash,
// tab, carriage return and line feed written as \t, \r and \n, and every other
// character that is not printable (controls, format characters, line and
// paragraph separators, surrogates, private-use and unassigned code points) as
// \u{hex} in lower case: "2024-2-1" -> "\"2024-2-1\"", "a\x01" -> "\"a\\u{1}\"".
std::string quote_text(std::string_view text);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD (one per
// maximal ill-formed subpart); well-formed text comes back unchanged.
std::string to_valid_utf8(std::string_view text);

// All three read their input as UTF-8. An ill-formed sequence in it is read as
// one U+FFFD REPLACEMENT CHARACTER per maximal ill-formed subpart (the Unicode
// recommended practice), so what they return is always well-formed UTF-8 and
// counts each replacement as one character.

}  // namespace tobri::core
