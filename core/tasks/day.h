// Day keys: the text "YYYY-MM-DD" naming a date of the Gregorian calendar,
// and the refusal of a text that is none.
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.h"

namespace tobri::core::tasks {

// Exactly ten characters: four digits, "-", two digits, "-", two digits,
// naming a real date with a year from 0001 to 9999 (February has 29 days in
// years divisible by 4 and not by 100, or by 400).
bool is_valid_day(std::string_view day);

// The day between double quotes, every character as it is except: '"' and
// '\' get a backslash in front; tab, line feed, carriage return and NUL are
// written \t, \n, \r and \0; any other control character, character that is
// not printable (format characters, line and paragraph separators,
// surrogates, private-use and unassigned code points) or combining mark is
// written \u{hex} in lower case without leading zeros.
std::string quote_day(std::string_view day);

// InvalidInput "day must be a date as YYYY-MM-DD, got " + quote_day(day).
CoreError invalid_day(std::string_view day);

}  // namespace tobri::core::tasks
