// The search of a notes widget's history: the words of a search text and
// whether a page body holds them all. Both sides are lower-cased with the full
// Unicode mapping (ICU's root locale), so "MILK" finds "buttermilk" and "ΣΑΣ"
// finds "σας".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/text.h"

namespace tobri::core::notes {

// The text lower-cased with the full Unicode mapping. Ill-formed UTF-8 reads
// as U+FFFD.
std::string lower_text(std::string_view text);

// The text cut at every character with the Unicode White_Space property,
// without empty words, each word lower-cased.
std::vector<std::string> split_search_words(std::string_view text);

// Whether the lower-cased body contains every word as a substring, in any
// order and anywhere (also inside other words). True for no words.
bool matches_all_words(std::span<const std::string> words, std::string_view lowered_body);

// A page whose body is empty or only Unicode White_Space is blank.
using core::is_blank;

}  // namespace tobri::core::notes
