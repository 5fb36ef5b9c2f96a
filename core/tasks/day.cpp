// Checking and quoting day keys.
#include "core/tasks/day.h"

#include "core/base/text.h"

namespace tobri::core::tasks {
namespace {

// Decides whether a text is a real calendar date as YYYY-MM-DD and builds the error for one that
// is not. is_valid_day checks length, dashes and digits first, so this conversion can rely on
// them.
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

}  // namespace

bool is_valid_day(std::string_view day) {
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (day[i] < '0' || day[i] > '9') return false;
  }
  const int year = digits(day, 0, 4);
  const int month = digits(day, 5, 2);
  const int d = digits(day, 8, 2);
  // The month range must come before days_in_month, which indexes its table with month - 1.
  // 2023-02-29 fails, since 29 exceeds 28; 2024-02-29 passes.
  return year >= 1 && month >= 1 && month <= 12 && d >= 1 && d <= days_in_month(year, month);
}

std::string quote_day(std::string_view day) {
  return quote_text(day, QuoteOptions{.escape_marks = true});
}

CoreError invalid_day(std::string_view day) {
  return CoreError::invalid_input("day must be a date as YYYY-MM-DD, got " + quote_day(day));
}

}  // namespace tobri::core::tasks
