// clean_line_text, truncate_chars and quote_text over tables of cases.
#include "core/base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace tobri::core {
namespace {

using namespace std::string_literals;

struct TextCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(TextTest, CleanLineText) {
  const TextCase cases[] = {
      {"tab, CR and LF become spaces, RLO is dropped, ends are trimmed",
       "  a\tb\r\nc\u202Ed  ", "a b  cd"},
      {"only controls and spaces", "\x01 \t\x7f\r\n \u2028\u0085 ", ""},
      {"empty", "", ""},
      {"line and paragraph separators become spaces", "a\u2028b\u2029c", "a b c"},
      {"C0 controls and NUL are dropped", "a\0\x1b[b"s, "a[b"},
      {"C1 controls are dropped, NEL included", "a\u0085b\u009fc", "abc"},
      {"embeddings, overrides and isolates are dropped",
       "\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee\u2066f\u2067g\u2068h\u2069", "abcdefgh"},
      {"marks next to the dropped ranges pass", "\u2029x\u202F\u2065\u206A", "x\u202F\u2065\u206A"},
      {"runs of spaces inside stay", "a   b", "a   b"},
      {"Unicode White_Space is trimmed at the ends", "\u00A0\u3000\u2003a b\u205F\u00A0",
       "a b"},
      {"zero width space is not White_Space", "\u200Ba\u200B", "\u200Ba\u200B"},
      {"other text passes unchanged", "Tâche №1 — 日本語 😀", "Tâche №1 — 日本語 😀"},
      {"a stray byte becomes U+FFFD", "a\xff" "b", "a\uFFFDb"},
      {"each maximal ill-formed subpart becomes one U+FFFD", "\xC0\xAF|\xE2\x82|\xED\xA0\x80",
       "\uFFFD\uFFFD|\uFFFD|\uFFFD\uFFFD\uFFFD"},
      {"a cut sequence at the end becomes one U+FFFD", " x\xF0\x9F\x98", "x\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clean_line_text(c.in), c.out);
  }
}

struct TruncateCase {
  std::string in;
  std::size_t n;
  std::string out;
};

TEST(TextTest, TruncateChars) {
  const TruncateCase cases[] = {
      {"héllo", 2, "hé"},
      {"héllo", 5, "héllo"},
      {"ab", 5, "ab"},
      {"ab", 0, ""},
      {"", 3, ""},
      {"😀x", 1, "😀"},
      {"日本語", 2, "日本"},
      {"a\u0301b", 1, "a"},  // a character is a scalar value, not a grapheme
      {"a\xff" "bc", 2, "a\uFFFD"},
      {"\xE2\x82", 1, "\uFFFD"},
      {"abc", SIZE_MAX, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in + " to " + std::to_string(c.n));
    EXPECT_EQ(truncate_chars(c.in, c.n), c.out);
  }
}

TEST(TextTest, QuoteText) {
  const TextCase cases[] = {
      {"plain", "2024-2-1", R"("2024-2-1")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"tab, CR, LF", "\t\r\n", R"("\t\r\n")"},
      {"other controls as hex", "\0\x01\x1f\x7f\u0085"s, R"("\u{0}\u{1}\u{1f}\u{7f}\u{85}")"},
      {"format characters and separators", "\u200B\u202E\u2028\u2029",
       R"("\u{200b}\u{202e}\u{2028}\u{2029}")"},
      {"private use and unassigned", "\uE000\U000EFFFF", R"("\u{e000}\u{effff}")"},
      {"printable text passes", "é 日 😀 '", "\"é 日 😀 '\""},
      {"ill-formed bytes read as U+FFFD", "a\xff", "\"a\uFFFD\""},
      {"empty", "", R"("")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quote_text(c.in), c.out);
  }
}

}  // namespace
}  // namespace tobri::core
