// The UTF-8 walk and the text helpers on it, over tables of cases.
#include "core/base/text.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace tobri::core {
namespace {

using namespace std::string_literals;

// Compares the UTF-8 walk, and then helpers built on it, with literal expected values. The walk
// table gives the offset, size and validity of each character, and the same rows supply the
// expected answers for is_valid_utf8, char_count and to_valid_utf8; a second test sweeps generated
// byte strings for gaps. The later tests loop over tables of input and output, with SCOPED_TRACE
// telling which row failed. The assertion here stops the build if the iterator no longer models
// std::input_iterator, which includes its post-increment.
static_assert(std::input_iterator<Utf8Chars::Iterator>);

struct WalkCase {
  const char* name;
  std::string in;
  std::vector<Utf8Char> chars;  // code point, offset, size, well-formed
};

constexpr char32_t kFffd = U'\uFFFD';

// Inputs such as "\x80" "a\xBF" are split into two literals because a hex escape takes in every
// hex digit that follows it, and 'a' is one. The s suffix keeps the bytes after an embedded NUL,
// which a plain literal would lose on conversion to std::string.
TEST(TextTest, Utf8Walk) {
  const WalkCase cases[] = {
      {"empty", "", {}},
      {"ASCII", "aZ~", {{U'a', 0, 1, true}, {U'Z', 1, 1, true}, {U'~', 2, 1, true}}},
      {"NUL is a character like any other", "a\0b"s,
       {{U'a', 0, 1, true}, {0, 1, 1, true}, {U'b', 2, 1, true}}},
      {"two, three and four bytes", "\u00E9\u65E5\U0001F600",
       {{0xE9, 0, 2, true}, {0x65E5, 2, 3, true}, {0x1F600, 5, 4, true}}},
      {"the ends of each length", "\x7F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF",
       {{0x7F, 0, 1, true},
        {0x80, 1, 2, true},
        {0x7FF, 3, 2, true},
        {0x800, 5, 3, true},
        {0xFFFF, 8, 3, true},
        {0x10000, 11, 4, true},
        {0x10FFFF, 15, 4, true}}},
      {"a sequence cut at the end is one U+FFFD", "a\xF0\x9F\x98",
       {{U'a', 0, 1, true}, {kFffd, 1, 3, false}}},
      {"a sequence cut by another character", "\xE2\x82x",
       {{kFffd, 0, 2, false}, {U'x', 2, 1, true}}},
      {"a lead byte cut by another lead byte", "\xC3\xC3\xA9",
       {{kFffd, 0, 1, false}, {0xE9, 1, 2, true}}},
      {"an overlong form: one U+FFFD per byte", "\xC0\xAF\xE0\x80\xAF",
       {{kFffd, 0, 1, false},
        {kFffd, 1, 1, false},
        {kFffd, 2, 1, false},
        {kFffd, 3, 1, false},
        {kFffd, 4, 1, false}}},
      {"an encoded surrogate: one U+FFFD per byte", "\xED\xA0\x80",
       {{kFffd, 0, 1, false}, {kFffd, 1, 1, false}, {kFffd, 2, 1, false}}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80",
       {{kFffd, 0, 1, false}, {kFffd, 1, 1, false}, {kFffd, 2, 1, false}, {kFffd, 3, 1, false}}},
      {"lone continuation bytes", "\x80" "a\xBF",
       {{kFffd, 0, 1, false}, {U'a', 1, 1, true}, {kFffd, 2, 1, false}}},
      {"bytes that never occur", "\xFF\xFE\xF8\x88\x80\x80\x80",
       {{kFffd, 0, 1, false},
        {kFffd, 1, 1, false},
        {kFffd, 2, 1, false},
        {kFffd, 3, 1, false},
        {kFffd, 4, 1, false},
        {kFffd, 5, 1, false},
        {kFffd, 6, 1, false}}},
      {"U+FFFD itself is well-formed", "\uFFFD", {{kFffd, 0, 3, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Utf8Char> walked;
    for (const Utf8Char ch : utf8_chars(c.in)) walked.push_back(ch);
    // Fatal on a mismatch, since the loop below indexes both vectors with the same i.
    ASSERT_EQ(walked.size(), c.chars.size());
    for (std::size_t i = 0; i < walked.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(static_cast<uint32_t>(walked[i].code_point), static_cast<uint32_t>(c.chars[i].code_point));
      EXPECT_EQ(walked[i].offset, c.chars[i].offset);
      EXPECT_EQ(walked[i].size, c.chars[i].size);
      EXPECT_EQ(walked[i].well_formed, c.chars[i].well_formed);
    }
    // The helpers on the walk agree with it.
    bool valid = true;
    // A row is valid only if none of its characters is ill-formed; an empty row stays valid.
    for (const Utf8Char& ch : c.chars) valid = valid && ch.well_formed;
    EXPECT_EQ(is_valid_utf8(c.in), valid);
    EXPECT_EQ(char_count(c.in), c.chars.size());
    // Repair must change the text exactly when it is invalid. An input that already holds U+FFFD
    // as its three proper bytes is valid and has to come back the same.
    EXPECT_EQ(to_valid_utf8(c.in) == c.in, valid);
  }
}

TEST(TextTest, Utf8WalkReadsEveryByteOnce) {
  // Every text of up to three bytes from a set that mixes leads, continuations
  // and ASCII: the characters cover the bytes in order without gaps.
  const std::string bytes = "a\0\x80\xBF\xC2\xE0\xED\xF0\xF4\xFF"s;
  // Starts from the empty text, and each pass appends every byte of the set to every text so far.
  // With 10 bytes the list grows from 1 to 11, 121 and 1331 entries; shorter texts are extended
  // again in later passes, so some repeat, which does no harm.
  std::vector<std::string> texts{""};
  for (int len = 0; len < 3; ++len) {
    // The size is taken before the inner loops push, otherwise they would chase the growing list
    // and never end.
    const std::size_t n = texts.size();
    for (std::size_t i = 0; i < n; ++i) {
      for (char b : bytes) texts.push_back(texts[i] + b);
    }
  }
  for (const std::string& text : texts) {
    std::size_t next = 0;
    for (const Utf8Char ch : utf8_chars(text)) {
      // Each character has to start where the one before it ended, which rules out both gaps and
      // overlaps.
      ASSERT_EQ(ch.offset, next);
      ASSERT_GE(ch.size, 1u);
      ASSERT_LE(ch.size, 4u);
      next += ch.size;
    }
    // Catches a walk that stops early and leaves bytes at the end unread.
    EXPECT_EQ(next, text.size());
  }
}

struct TextCase {
  const char* name;
  std::string in;
  std::string out;
};

// In the first row CR and LF turn into one space each, hence the two spaces between b and c, while
// U+202E vanishes and joins c to d. U+0085 is White_Space to ICU but is dropped before that check,
// so it leaves no space between a and b.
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

// The SIZE_MAX row exercises the capacity estimate, where multiplying n by the bytes per character
// would overflow.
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

// The limit applies to the repaired text: "a\xff" "bc" is 4 bytes as given but 6 once \xff has
// become U+FFFD. It is therefore cut even at n = 4 and n = 5, and at n = 3 the replacement, ending
// at byte 4, no longer fits.
TEST(TextTest, TruncateBytes) {
  const TruncateCase cases[] = {
      {"héllo", 3, "hé"},
      {"héllo", 2, "h"},  // not inside the é
      {"héllo", 6, "héllo"},
      {"ab", 5, "ab"},
      {"ab", 0, ""},
      {"😀x", 3, ""},
      {"😀x", 4, "😀"},
      {"日本語", 8, "日本"},
      {"a\xff" "bc", 3, "a"},  // the U+FFFD for \xff takes three bytes
      {"a\xff" "bc", 4, "a\uFFFD"},
      {"a\xff" "bc", 5, "a\uFFFDb"},
      {"abc", SIZE_MAX, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in + " to " + std::to_string(c.n));
    EXPECT_EQ(truncate_bytes(c.in, c.n), c.out);
  }
}

// Raw literals spell the backslashes as they should appear in the output. U+EFFFF is a
// noncharacter, so it stays unassigned whatever Unicode version ICU follows. U+FFFD counts as
// printable, which is why the ill-formed byte shows up as the replacement character and not as an
// escape.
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

// The marks row takes one from each category the option covers: U+0301 is Mn, U+20DD is Me and
// U+0903 is Mc. The last row shows that the option leaves the short escapes, the quote and U+FFFD
// as they were.
TEST(TextTest, QuoteTextWithItsOptions) {
  const struct {
    const char* name;
    std::string in;
    QuoteOptions options;
    std::string out;
  } cases[] = {
      {"NUL as hex", "a\0b"s, {.escape_marks = true}, R"("a\u{0}b")"},
      {"combining marks as hex", "e\u0301\u20DD\u0903", {.escape_marks = true}, R"("e\u{301}\u{20dd}\u{903}")"},
      {"combining marks kept without it", "e\u0301", {}, "\"e\u0301\""},
      {"the other rules stay", "\t\x01\"\xff", {.escape_marks = true}, "\"\\t\\u{1}\\\"\uFFFD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quote_text(c.in, c.options), c.out);
  }
}

// The result is a view of the input, so ill-formed bytes come back as they were and not as U+FFFD.
// In the last row \xE2\x80 reads as one replacement character, which is not White_Space, so the
// space before it is inside the text and stays.
TEST(TextTest, TrimWhiteSpace) {
  const TextCase cases[] = {
      {"Unicode White_Space at both ends", "\u00A0\t a b\u3000\n", "a b"},
      {"only White_Space", " \u2028\u0085\t", ""},
      {"empty", "", ""},
      {"zero width space is kept", "\u200Bx\u200B", "\u200Bx\u200B"},
      {"an ill-formed byte is not White_Space", " \xFF ", "\xFF"},
      {"a cut sequence at the end stays", "a \xE2\x80", "a \xE2\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim_white_space(c.in), c.out);
  }
}

}  // namespace
}  // namespace tobri::core
