// StatsStore, the store interface over stat_events (one row per recorded
// value) and stat_days (the per-day totals that old events are folded into).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"

namespace tobri::core::stats {

// One row of sums_since: the SUM and MAX of one day's events, or a stored
// day total as both.
struct StatRow {
  std::string plugin_id;
  std::string metric;
  std::string day;  // YYYY-MM-DD
  double sum = 0;
  double max = 0;
  friend bool operator==(const StatRow&, const StatRow&) = default;
};

// Every operation holds the store lock for its statement or transaction;
// database failures are Storage. Callable from any thread.
class StatsStore {
 public:
  virtual ~StatsStore() = default;

  virtual Status record(std::string_view id, std::string_view plugin_id, std::string_view metric,
                        std::string_view day, double value, std::int64_t at) = 0;
  // The per-day events of every plug-in and metric from `day` on (days
  // compared as text), then the stored totals from `day` on; in no
  // particular order.
  virtual Result<std::vector<StatRow>> sums_since(std::string_view day) = 0;
  // Folds the metric's events recorded before `before` into one total per
  // day (added to, or raised to the larger of, a stored total) and deletes
  // them, as one transaction.
  virtual Status roll_up(std::string_view plugin_id, std::string_view metric, std::int64_t before,
                         bool is_max) = 0;
};

}  // namespace tobri::core::stats
