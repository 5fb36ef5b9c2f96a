// Checking and quoting day keys, the quoting on ICU's character properties.
#include "core/tasks/day.h"

#include <cstdint>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "core/base/text.h"

namespace tobri::core::tasks {
namespace {

int digits(std::string_view text, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

bool escaped_as_code_point(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_valid_day(std::string_view day) {
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (day[i] < '0' || day[i] > '9') return false;
  }
  const int year = digits(day, 0, 4);
  const int month = digits(day, 5, 2);
  const int d = digits(day, 8, 2);
  return year >= 1 && month >= 1 && month <= 12 && d >= 1 && d <= days_in_month(year, month);
}

std::string quote_day(std::string_view day) {
  std::string out;
  out.reserve(day.size() + 2);
  out.push_back('"');
  for (const Utf8Char ch : utf8_chars(day)) {
    const char32_t c = ch.code_point;
    switch (c) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (escaped_as_code_point(c)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
    } else if (!ch.well_formed) {
      out += "\xEF\xBF\xBD";  // an ill-formed sequence reads as U+FFFD
    } else {
      out += bytes_of(day, ch);
    }
  }
  out.push_back('"');
  return out;
}

CoreError invalid_day(std::string_view day) {
  return CoreError::invalid_input("day must be a date as YYYY-MM-DD, got " + quote_day(day));
}

}  // namespace tobri::core::tasks
