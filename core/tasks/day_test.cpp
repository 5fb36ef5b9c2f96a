// Day keys: which texts name a date, and the quoted form of those that don't.
#include "core/tasks/day.h"

#include <gtest/gtest.h>

#include <string>

namespace tobri::core::tasks {
namespace {

// Runs tables of texts through the day check and the quoting, then compares the refusal built from
// them. The dates cover the century rules (2000 has a February 29, 1900 has none), the first and
// last accepted years, days and months out of range, and near misses in length, separator and
// digits, such as full-width digits or a sign in the year.
TEST(DayTest, OnlyRealDatesInTheOneFormAreDays) {
  struct Case {
    std::string day;
    bool valid;
  };
  const Case cases[] = {
      {"2024-02-29", true},  {"2000-02-29", true},  {"9999-12-31", true},  {"0001-01-01", true},
      {"2024-04-30", true},  {"2023-02-29", false}, {"1900-02-29", false}, {"2024-04-31", false},
      {"2024-13-01", false}, {"2024-00-10", false}, {"2024-01-00", false}, {"0000-01-01", false},
      {"2024-2-29", false},  {"2024-1-01", false},  {"2024-01-01 ", false}, {"2024/01/01", false},
      {"+024-01-01", false}, {"２０２４-01-01", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_day(c.day), c.valid) << c.day;
}

TEST(DayTest, TheRefusalQuotesTheDayAsSent) {
  struct Case {
    std::string day;
    std::string quoted;
  };
  const Case cases[] = {
      {"2024-2-1", "\"2024-2-1\""},
      {"2023-02-29", "\"2023-02-29\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\n\r", "\"\\t\\n\\r\""},
      {std::string("a\0b", 3), "\"a\\u{0}b\""},
      {"\x01\x7f", "\"\\u{1}\\u{7f}\""},
      {"e\xCC\x81", "\"e\\u{301}\""},       // a combining mark
      {"\xE2\x80\x8B", "\"\\u{200b}\""},    // a format character
      {"\xE2\x80\xA8", "\"\\u{2028}\""},    // a line separator
      {"déjà vu ✓", "\"déjà vu ✓\""},
      {"\xFF", "\"\xEF\xBF\xBD\""},         // ill-formed bytes read as U+FFFD
  };
  for (const Case& c : cases) EXPECT_EQ(quote_day(c.day), c.quoted);
  EXPECT_EQ(invalid_day("2024-2-1").display(), "day must be a date as YYYY-MM-DD, got \"2024-2-1\"");
  EXPECT_EQ(invalid_day("x").kind(), CoreError::Kind::InvalidInput);
}

}  // namespace
}  // namespace tobri::core::tasks
