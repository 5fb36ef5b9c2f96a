/*
 * Turns timer sessions and finished tasks into per-day figures. The sessions of the last 365 days
 * are loaded once and summed into maps keyed by task day, and both the focus streak and the day
 * list read those maps. The keys from task_day_at must have the same text form as the days
 * add_days steps through, or the lookups would find nothing. Any failed read ends the call with
 * its error, so there is no partial answer.
 */
#include "desktop/agents/stats_tool.h"

#include <cmath>
#include <map>
#include <string>

#include "core/core_state.h"
#include "desktop/agents/day.h"
#include "desktop/agents/task_tools.h"
#include "framework/time.h"

namespace tobri::desktop {
namespace {

using njson = nlohmann::json;

struct StatsArgs {
  std::optional<int64_t> days;
};

const tobri::json::Record<StatsArgs>& stats_args_record() {
  static const auto record =
      tobri::json::record<StatsArgs>("GetStats").field("days", &StatsArgs::days).deny_unknown();
  return record;
}

// Equals the span of the session window below, which starts 364 days before today and includes
// today; a longer streak could not be seen without widening that window too.
constexpr int kMaxStreak = 365;

}  // namespace

njson plugin_metrics_json(std::span<const core::stats::StatSummary> summaries) {
  njson out = njson::array();
  for (const auto& s : summaries) {
    njson days = njson::array();
    for (const auto& d : s.days) {
      // JSON has no NaN or infinity, so such a value is sent as null and its day stays in the
      // list.
      days.push_back({{"day", d.day}, {"value", std::isfinite(d.value) ? njson(d.value) : njson(nullptr)}});
    }
    out.push_back({{"plugin", s.plugin_name},
                   {"metric", s.metric.label},
                   {"unit", core::plugins::metric_unit_name(s.metric.unit)},
                   {"days", std::move(days)}});
  }
  return out;
}

Expected<njson, CommandError> run_stats_tool(core::Core& core, const fw::AppHandle& app, const njson& args) {
  auto read = read_tool_args(stats_args_record(), args);
  if (!read) return unexpected(std::move(read).error());
  const int64_t days = read->days.value_or(7);
  if (days < 1 || days > 90) return unexpected(CommandError{CommandErrorKind::InvalidInput, "days must be 1–90"});

  auto hour_r = core.tasks.get_day_start_hour();
  if (!hour_r) return unexpected(command_error_from_core(std::move(hour_r).error()));
  const uint8_t hour = *hour_r;
  const int64_t now = app.time()->now_ms();
  const std::string today = task_day_at(now, hour);
  // Today is one of the days asked for, so days = 7 starts six days back.
  const std::string since = add_days(today, -(days - 1)).value_or(today);
  const auto window_day = add_days(today, -364);
  const int64_t window_start = window_day ? local_day_hour_ms(*window_day, hour) : 0;

  auto sessions = core.timer.list_sessions_since(window_start);
  if (!sessions) return unexpected(command_error_from_core(std::move(sessions).error()));
  std::map<std::string, double> minutes;
  std::map<std::string, int64_t> pomodoros;
  std::map<std::string, int64_t> done;
  for (const auto& s : *sessions) {
    using core::timer::TimerPhase;
    // Breaks add nothing, while each other phase adds minutes; only a completed Focus session also
    // counts as a pomodoro.
    if (s.phase == TimerPhase::ShortBreak || s.phase == TimerPhase::LongBreak) continue;
    // A session belongs wholly to the task day it ended in, even when it began before the day
    // start hour.
    const std::string day = task_day_at(s.ended_at, hour);
    minutes[day] += static_cast<double>(s.elapsed_ms) / 60000.0;
    if (s.phase == TimerPhase::Focus && s.outcome == core::timer::SessionOutcome::Completed) ++pomodoros[day];
  }

  auto tasks = list_board_tasks(core);
  if (!tasks) return unexpected(std::move(tasks).error());
  for (const auto& t : *tasks) {
    if (t.done && t.done_at) ++done[task_day_at(*t.done_at, hour)];
  }

  // Half a minute is the least that llround below turns into 1, so a day keeps the streak exactly
  // when its focusMinutes is not 0.
  auto qualifies = [&](const std::string& day) {
    auto it = minutes.find(day);
    return it != minutes.end() && it->second >= 0.5;
  };
  int streak = 0;
  // A day still without focus time does not break the streak: with nothing today and 25 minutes on
  // each of the three days before, counting starts yesterday and gives 3.
  std::optional<std::string> day = qualifies(today) ? std::optional<std::string>(today) : add_days(today, -1);
  while (day && streak < kMaxStreak && qualifies(*day)) {
    ++streak;
    day = add_days(*day, -1);
  }

  njson list = njson::array();
  std::optional<std::string> d = since;
  for (int64_t i = 0; i < days && d; ++i) {
    auto m = minutes.find(*d);
    // Rounds the day's sum, not each session: two sessions of 20 seconds make 0.67 minutes and
    // show as 1.
    const int64_t rounded = m == minutes.end() ? 0 : static_cast<int64_t>(std::llround(m->second));
    list.push_back({{"day", *d},
                    {"focusMinutes", rounded},
                    {"pomodoros", pomodoros.count(*d) ? pomodoros[*d] : 0},
                    {"tasksDone", done.count(*d) ? done[*d] : 0}});
    d = add_days(*d, 1);
  }

  auto summaries = core.stats.summarize_stats(since);
  if (!summaries) return unexpected(command_error_from_core(std::move(summaries).error()));
  return njson{{"days", std::move(list)},
               {"focusStreakDays", streak},
               {"pluginMetrics", plugin_metrics_json(*summaries)},
               {"today", today}};
}

}  // namespace tobri::desktop
