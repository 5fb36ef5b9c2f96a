// Recording stat values and the per-day summary.
#include "core/stats/stats_service.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/base/ulid.h"
#include "core/tasks/day.h"

namespace tobri::core::stats {

using plugins::MetricAgg;
using plugins::MetricSpec;

// Takes in stat values from plug-ins and builds the per-day summary from them. record_stat checks
// a value against the plug-in's manifest and stores it as a raw event. summarize_stats first has
// the store fold events past their retention into day totals, then reads events and totals
// together and merges them per stat. The declared MetricAgg picks both the fold and the merge, so
// the two must stay in step.
Status StatsService::record_stat(std::string_view plugin_id, std::string_view metric, double value,
                                 std::string_view day) const {
  auto plugin = plugins_->get_plugin(plugin_id);
  if (!plugin) return fail(std::move(plugin).error());
  // The lookup can succeed and still find nothing, so that is tested apart from a failed lookup.
  if (!*plugin || !(*plugin)->enabled) {
    return fail(CoreError::invalid_state("plugin " + std::string(plugin_id) + " isn't on"));
  }
  const auto& declared = (*plugin)->manifest.stats;
  if (std::none_of(declared.begin(), declared.end(),
                   [&](const MetricSpec& m) { return m.id == metric; })) {
    return fail(CoreError::permission_denied((*plugin)->manifest.name + " didn't declare the stat \"" +
                                             std::string(metric) + "\" in its manifest"));
  }
  // Comparisons with a NaN are false, so the range tests alone would let one through.
  if (!std::isfinite(value) || value < 0 || value > kMaxStatValue) {
    return fail(CoreError::invalid_input("a stat value must be a number from 0 to 1000000"));
  }
  if (!tasks::is_valid_day(day)) return fail(tasks::invalid_day(day));
  const std::string id = new_ulid();
  return stats_->record(id, plugin_id, metric, day, value, clock_->now_ms());
}

Result<std::vector<StatSummary>> StatsService::summarize_stats(std::string_view since) const {
  if (!tasks::is_valid_day(since)) return fail(tasks::invalid_day(since));
  const std::int64_t now = clock_->now_ms();

  auto listed = plugins_->list_plugins();
  if (!listed) return fail(std::move(listed).error());
  std::vector<plugins::InstalledPlugin> kept;
  for (auto& p : listed->plugins) {
    // Plug-ins dropped here have their events neither folded nor summarized.
    if (p.enabled && !p.manifest.stats.empty()) kept.push_back(std::move(p));
  }

  for (const auto& p : kept) {
    for (const MetricSpec& m : p.manifest.stats) {
      if (m.retention.is_forever()) continue;
      // An event recorded 7 days ago to the millisecond has at equal to before and stays raw under
      // a 7-day retention; one millisecond later it is folded.
      const std::int64_t before =
          now - static_cast<std::int64_t>(m.retention.days()) * kRetentionDayMs;
      if (auto ok = stats_->roll_up(p.id, m.id, before, m.agg == MetricAgg::Max); !ok) {
        return fail(std::move(ok).error());
      }
    }
  }

  auto rows = stats_->sums_since(since);
  if (!rows) return fail(std::move(rows).error());

  std::vector<StatSummary> out;
  for (const auto& p : kept) {
    for (const MetricSpec& m : p.manifest.stats) {
      const bool is_max = m.agg == MetricAgg::Max;
      std::map<std::string, double> days;  // byte order of the day texts
      for (const StatRow& row : *rows) {
        // The rows cover the whole table, so those of disabled plug-ins or undeclared stats match
        // nothing and drop out.
        if (row.plugin_id != p.id || row.metric != m.id) continue;
        const double value = is_max ? row.max : row.sum;
        // The first row of a day is inserted, and a second one is merged into it: a stored total
        // of 5 and new events adding up to 4 give 9 for a sum.
        auto [it, added] = days.emplace(row.day, value);
        if (added) continue;
        if (is_max) {
          if (value > it->second) it->second = value;  // a NaN leaves the stored one
        } else {
          it->second += value;
        }
      }
      StatSummary s{p.id, p.manifest.name, m, {}};
      for (auto& [day, value] : days) s.days.push_back({day, value});
      out.push_back(std::move(s));
    }
  }
  return out;
}

}  // namespace tobri::core::stats
