/*
 * Turns instants into local day texts and back, and moves day texts by whole days. A text is
 * checked and split by `parse_day`, moved as a calendar date, and written again by `format_day`,
 * so adding days involves no hours and no daylight saving. Only the steps between an instant and a
 * day use the process's time zone, through `localtime_r` and `mktime`. Nothing is kept between
 * calls.
 */
#include "desktop/agents/day.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "core/tasks/day.h"

namespace tobri::desktop {
namespace {

namespace chr = std::chrono;

// The digits are read at fixed places without a check of their own, so `is_valid_day` has to come
// first. "2024-03-09" gives 2024, 3 and 9.
std::optional<chr::year_month_day> parse_day(std::string_view day) {
  if (!core::tasks::is_valid_day(day)) return std::nullopt;
  auto num = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (day[i] - '0');
    return v;
  };
  return chr::year_month_day{chr::year{num(0, 4)}, chr::month{static_cast<unsigned>(num(5, 2))},
                             chr::day{static_cast<unsigned>(num(8, 2))}};
}

std::string format_day(const chr::year_month_day& d) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

}  // namespace

std::string task_day_at(int64_t unix_ms, uint8_t start_hour) {
  // Rounds down before 1970 as well: -1 ms gives (-1 - 999) / 1000 = -1, where plain division
  // would give 0.
  const std::time_t seconds = static_cast<std::time_t>(unix_ms >= 0 ? unix_ms / 1000 : (unix_ms - 999) / 1000);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  const std::string day = fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // With a start hour of 4, 02:30 on 2024-03-01 belongs to 2024-02-29. If there is no earlier day
  // to give, the calendar day stands.
  if (local.tm_hour < start_hour) return add_days(day, -1).value_or(day);
  return day;
}

std::string resolve_task_day(const std::optional<std::string>& day, int64_t now_ms, uint8_t start_hour) {
  if (!day || *day == "today") return task_day_at(now_ms, start_hour);
  return *day;
}

std::optional<std::string> add_days(std::string_view day, int64_t count) {
  auto d = parse_day(day);
  if (!d) return std::nullopt;
  // Counting in days carries over months and leap years: 2024-02-28 plus 2 is 2024-03-01.
  const chr::sys_days moved = chr::sys_days(*d) + chr::days(count);
  const chr::year_month_day out(moved);
  // Years outside 1 to 9999 would not fit the four-digit text.
  if (out.year() < chr::year(1) || out.year() > chr::year(9999)) return std::nullopt;
  return format_day(out);
}

int64_t local_day_hour_ms(std::string_view day, uint8_t hour) {
  auto d = parse_day(day);
  if (!d) return 0;
  std::optional<int64_t> best;
  // An hour that occurs twice has one reading with daylight saving and one without, so both are
  // tried and the smaller is kept. `mktime` rewrites its argument, so each pass fills a new `tm`.
  for (int dst : {0, 1}) {
    std::tm t{};
    t.tm_year = static_cast<int>(d->year()) - 1900;
    t.tm_mon = static_cast<int>(static_cast<unsigned>(d->month())) - 1;
    t.tm_mday = static_cast<int>(static_cast<unsigned>(d->day()));
    t.tm_hour = hour;
    t.tm_isdst = dst;
    const std::time_t at = std::mktime(&t);
    if (at == static_cast<std::time_t>(-1)) continue;
    // Keep only a reading that gives the asked local time back.
    std::tm back{};
    ::localtime_r(&at, &back);
    if (back.tm_hour != hour || back.tm_mday != static_cast<int>(static_cast<unsigned>(d->day())) || back.tm_min != 0) {
      continue;
    }
    const int64_t ms = static_cast<int64_t>(at) * 1000;
    if (!best || ms < *best) best = ms;
  }
  return best.value_or(0);
}

}  // namespace tobri::desktop
