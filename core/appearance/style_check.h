// The labelled check tables that both style records are checked with: the
// colour rule, one entry of a table (a number range or a colour), the strict
// walk that refuses page input at its first failing entry, and the lenient
// walk that repairs a value read back from storage.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tobri::core::appearance {

// "#" and six hexadecimal digits of either case, exactly seven bytes: the
// same text with A-F lowered. Anything else (#abc, #abcdefff, names, a
// surrounding blank, non-ASCII) is no colour.
std::optional<std::string> normalize_color(std::string_view text);

// A number that must lie in [min, max], both bounds included.
struct RangeCheck {
  std::string_view label;
  double min = 0;
  double max = 0;
  double* value = nullptr;  // the member checked, inside the style being walked
};

// A colour text; `fallback` replaces a malformed one when reading leniently.
struct ColorCheck {
  std::string_view label;
  std::string* color = nullptr;  // the member checked
  std::string_view fallback;
};

// One entry of a check table. A table points into the style it was made for
// and must not outlive it; its order decides which failure is reported.
using StyleCheck = std::variant<RangeCheck, ColorCheck>;
using CheckTable = std::vector<StyleCheck>;

// The strict use of one entry. While `pending` holds no failure: a range that
// fails, or a colour that is malformed, puts its message there; a valid
// colour is rewritten in its normal form. Once a failure is pending nothing
// more is looked at.
void check_value(std::optional<std::string>& pending, const StyleCheck& check);

// The lenient use of one entry: a number outside its range becomes the nearer
// bound, a valid colour its normal form, a malformed one the fallback.
void clamp_value(const StyleCheck& check);

// The walks over a whole table: the first failure's message (the colours up
// to it already normalised), and the repair of every entry.
std::optional<std::string> check_table(const CheckTable& table);
void clamp_table(const CheckTable& table);

// A bound as the messages write it: the shortest decimal digits that read
// back as the number, no exponent, no trailing ".0" (120, 0.1, -1, 0.85).
std::string bound_text(double bound);

// "{label} must be between {min} and {max}" and "{label} must be a color like #1a2b3c".
std::string range_message(std::string_view label, double min, double max);
std::string color_message(std::string_view label);

}  // namespace tobri::core::appearance
