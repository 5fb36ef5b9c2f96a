// Checking and quoting day keys, the quoting on ICU's character properties.
#include "core/tasks/day.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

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

bool escaped_as_code_point(UChar32 c) {
  switch (u_charType(c)) {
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
  std::size_t off = 0;
  while (off < day.size()) {
    const auto len = static_cast<int32_t>(std::min<std::size_t>(day.size() - off, INT32_MAX));
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(day.data() + off, i, len, c);
    const std::string_view bytes = day.substr(off, static_cast<std::size_t>(i));
    off += static_cast<std::size_t>(i);
    if (c < 0) c = 0xFFFD;  // an ill-formed sequence reads as U+FFFD
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (escaped_as_code_point(c)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
    } else if (c == 0xFFFD && bytes != "\xEF\xBF\xBD") {
      out += "\xEF\xBF\xBD";
    } else {
      out += bytes;
    }
  }
  out.push_back('"');
  return out;
}

CoreError invalid_day(std::string_view day) {
  return CoreError::invalid_input("day must be a date as YYYY-MM-DD, got " + quote_day(day));
}

}  // namespace tobri::core::tasks
