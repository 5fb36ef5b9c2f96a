// Search words: White_Space splitting, full Unicode lower-casing and the AND
// of substrings; blank bodies.
#include "core/notes/search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tobri::core::notes {
namespace {

using Words = std::vector<std::string>;

TEST(SearchTest, WordsAreCutAtWhiteSpaceAndLowerCased) {
  struct Case {
    std::string text;
    Words words;
  };
  const Case cases[] = {
      {"MILK  eggs", {"milk", "eggs"}},
      {"", {}},
      {" \t\n ", {}},
      {"a\xC2\xA0" "b\xE3\x80\x80" "c\xE2\x80\xA9" "d", {"a", "b", "c", "d"}},  // NBSP, ideographic space, U+2029
      {"a\xE2\x80\x8B" "b", {"a\xE2\x80\x8B" "b"}},  // a zero-width space is no White_Space
      {"ÀÉÎ ΣΑΣ", {"àéî", "\xCF\x83\xCE\xB1\xCF\x82"}},  // the last sigma is final: ς
      {"İ", {"i\xCC\x87"}},                           // the full mapping: two code points
      {"ǅungla", {"ǆungla"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_search_words(c.text), c.words) << c.text;
}

TEST(SearchTest, APageMatchesWhenItHoldsEveryWordAnywhere) {
  struct Case {
    std::string body;
    std::string search;
    bool matches;
  };
  const Case cases[] = {
      {"Buttermilk and EGGS", "MILK  eggs", true},
      {"eggs, then milk", "milk eggs", true},
      {"milk only", "milk eggs", false},
      {"anything", "   ", true},
      {"", "", true},
      {"", "a", false},
      {"Straße", "STRASSE", false},  // lower-casing, not case folding
      {"ΟΔΟΣ", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83", false},  // the body's last sigma lower-cases to ς
      {"ΟΔΟΣ", "ΟΔΟΣ", true},
  };
  for (const Case& c : cases) {
    const Words words = split_search_words(c.search);
    EXPECT_EQ(matches_all_words(words, lower_text(c.body)), c.matches) << c.body << " / " << c.search;
  }
}

TEST(SearchTest, BlankMeansOnlyWhiteSpace) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \n\t\r\xE3\x80\x80"));
  EXPECT_FALSE(is_blank(" x "));
  EXPECT_FALSE(is_blank("\xE2\x80\x8B"));
}

}  // namespace
}  // namespace tobri::core::notes
