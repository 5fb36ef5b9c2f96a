// StatsService: records the values plug-ins give for the stats their
// manifests declare, and summarizes them per day for every enabled plug-in,
// first folding events older than each stat's retention into day totals.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/plugins/plugin_store.h"
#include "core/plugins/stat_declarations.h"
#include "core/stats/stats_store.h"

namespace tobri::core::stats {

inline constexpr double kMaxStatValue = 1'000'000;
inline constexpr std::int64_t kRetentionDayMs = 86'400'000;

struct DayValue {
  std::string day;  // YYYY-MM-DD
  double value = 0;
  friend bool operator==(const DayValue&, const DayValue&) = default;
};

// One declared stat of one plug-in with its days in ascending order.
struct StatSummary {
  std::string plugin_id;
  std::string plugin_name;  // the manifest's name
  plugins::MetricSpec metric;
  std::vector<DayValue> days;
  friend bool operator==(const StatSummary&, const StatSummary&) = default;
};

// Holds no state besides its handles; callable from any thread. Each store
// call (a roll-up is one) locks the store for itself, so a value recorded
// while a summary runs lands before or after its stat's roll-up and counts
// once either way.
class StatsService {
 public:
  StatsService(std::shared_ptr<StatsStore> stats, std::shared_ptr<plugins::PluginStore> plugins,
               std::shared_ptr<const Clock> clock)
      : stats_(std::move(stats)), plugins_(std::move(plugins)), clock_(std::move(clock)) {}

  // Checks in order: a live, enabled plug-in (InvalidState "plugin {} isn't
  // on"); a declared stat (PermissionDenied "{name} didn't declare the stat
  // \"{metric}\" in its manifest"); a finite value from 0 to 1,000,000
  // (InvalidInput "a stat value must be a number from 0 to 1000000"); a
  // valid day. Then stores the value with a new id and the clock's time.
  Status record_stat(std::string_view plugin_id, std::string_view metric, double value,
                     std::string_view day) const;

  // One entry per declared stat of each enabled plug-in (plug-ins by
  // install time then id, stats in manifest order) with its day values from
  // `since` on. Rolls up every stat with a retention in days first; roll-ups
  // done before a failure stay done. A bad since is refused before anything
  // is read. Plug-in rows that do not read take no part.
  Result<std::vector<StatSummary>> summarize_stats(std::string_view since) const;

 private:
  std::shared_ptr<StatsStore> stats_;
  std::shared_ptr<plugins::PluginStore> plugins_;
  std::shared_ptr<const Clock> clock_;
};

}  // namespace tobri::core::stats
