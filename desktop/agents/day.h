// Task days as the agent tools count them: local calendar days "YYYY-MM-DD"
// that begin at the day-start hour rather than at midnight.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tobri::desktop {

// The day of the instant on the local clock; an instant before `start_hour`
// belongs to the previous calendar day.
std::string task_day_at(int64_t unix_ms, uint8_t start_hour);
// Absent or "today": the task day of `now_ms`; any other text unchanged.
std::string resolve_task_day(const std::optional<std::string>& day, int64_t now_ms, uint8_t start_hour);
// The day `count` days later (earlier when negative); none when `day` is not
// a day text.
std::optional<std::string> add_days(std::string_view day, int64_t count);
// Unix ms of `hour`:00:00 local time on `day`: the earlier instant when that
// local time occurs twice, 0 when it does not exist or `day` is no day.
int64_t local_day_hour_ms(std::string_view day, uint8_t hour);

}  // namespace tobri::desktop
