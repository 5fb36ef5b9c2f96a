// The statements of stat_events and stat_days, each prepared through the
// connection's statement cache.
#include "core/stats/sqlite_stats_store.h"

#include <string>
#include <utility>

#include "core/store/row_reader.h"

namespace tobri::core::stats {
namespace {

using store::Connection;
using store::Statement;

using store::exec;

// The fold of the events before a time into their days, by sum or by maximum.
#define TOBRI_FOLD(value, merged)                                                        \
  "INSERT INTO stat_days (plugin_id, metric, day, value) "                               \
  "SELECT plugin_id, metric, day, " value                                                \
  " FROM stat_events WHERE plugin_id = ?1 AND metric = ?2 AND at < ?3 GROUP BY day "     \
  "ON CONFLICT (plugin_id, metric, day) DO UPDATE SET value = " merged

// Keeps stat values in two tables: record adds raw events to stat_events, and roll_up folds the
// older ones into one total per day in stat_days. sums_since reads both, so one day can come back
// as two rows that the caller has to combine. In the fold, the bare value after DO UPDATE is the
// total already stored and excluded.value is the newly folded one.
constexpr std::string_view kFoldSum = TOBRI_FOLD("SUM(value)", "value + excluded.value");
// MAX with one argument is the aggregate over a day's events; with two it picks the larger of its
// arguments. A stored 5 and events 2 and 4 give 5 here, and 11 with kFoldSum.
constexpr std::string_view kFoldMax = TOBRI_FOLD("MAX(value)", "MAX(value, excluded.value)");

#undef TOBRI_FOLD

// The column numbers follow the SELECT lists in sums_since and must change with them.
Result<StatRow> read_stat_row(const Statement& stmt) {
  store::RowReader row(stmt);
  StatRow stat{row.text(0), row.text(1), row.text(2), row.real(3), row.real(4)};
  if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
  return stat;
}

}  // namespace

Status SqliteStatsStore::record(std::string_view id, std::string_view plugin_id,
                                std::string_view metric, std::string_view day, double value,
                                std::int64_t at) {
  return store_->with([&](Connection& c) {
    return exec(c,
                "INSERT INTO stat_events (id, plugin_id, metric, day, value, at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                id, plugin_id, metric, day, value, at);
  });
}

Result<std::vector<StatRow>> SqliteStatsStore::sums_since(std::string_view day) {
  return store_->with([&](Connection& c) -> Result<std::vector<StatRow>> {
    // UNION ALL is needed because the halves can hold equal rows: a single event of 5 and a stored
    // total of 5 differ in nothing, and a plain UNION would drop one of them.
    auto stmt = c.cached(
        "SELECT plugin_id, metric, day, SUM(value), MAX(value) FROM stat_events "
        "WHERE day >= ?1 GROUP BY plugin_id, metric, day "
        "UNION ALL "
        "SELECT plugin_id, metric, day, value, value FROM stat_days WHERE day >= ?1",
        day);
    if (!stmt) return fail(std::move(stmt).error());
    return store::collect_rows(**stmt, read_stat_row);
  });
}

Status SqliteStatsStore::roll_up(std::string_view plugin_id, std::string_view metric,
                                 std::int64_t before, bool is_max) {
  return store_->transaction([&](Connection& c) -> Status {
    // The fold reads the rows that the delete then removes, so it has to run first. Both use the
    // same bound; an event at exactly before stays raw.
    if (auto ok = exec(c, is_max ? kFoldMax : kFoldSum, plugin_id, metric, before); !ok) return ok;
    return exec(c, "DELETE FROM stat_events WHERE plugin_id = ?1 AND metric = ?2 AND at < ?3",
                plugin_id, metric, before);
  });
}

}  // namespace tobri::core::stats
