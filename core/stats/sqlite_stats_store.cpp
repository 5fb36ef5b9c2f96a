// The statements of stat_events and stat_days.
#include "core/stats/sqlite_stats_store.h"

#include <string>
#include <utility>

namespace tobri::core::stats {
namespace {

using store::Connection;
using store::Statement;

using store::exec;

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
    auto stmt = c.cached(
        "SELECT plugin_id, metric, day, SUM(value), MAX(value) FROM stat_events "
        "WHERE day >= ?1 GROUP BY plugin_id, metric, day "
        "UNION ALL "
        "SELECT plugin_id, metric, day, value, value FROM stat_days WHERE day >= ?1",
        day);
    if (!stmt) return fail(std::move(stmt).error());
    return store::collect_rows(**stmt, [](const Statement& s) {
      return StatRow{s.column_text(0), s.column_text(1), s.column_text(2), s.column_double(3),
                     s.column_double(4)};
    });
  });
}

Status SqliteStatsStore::roll_up(std::string_view plugin_id, std::string_view metric,
                                 std::int64_t before, bool is_max) {
  const std::string fold =
      std::string("INSERT INTO stat_days (plugin_id, metric, day, value) "
                  "SELECT plugin_id, metric, day, ") +
      (is_max ? "MAX(value)" : "SUM(value)") +
      " FROM stat_events WHERE plugin_id = ?1 AND metric = ?2 AND at < ?3 GROUP BY day "
      "ON CONFLICT (plugin_id, metric, day) DO UPDATE SET value = " +
      (is_max ? "MAX(value, excluded.value)" : "value + excluded.value");
  return store_->transaction([&](Connection& c) -> Status {
    if (auto ok = exec(c, fold, plugin_id, metric, before); !ok) return ok;
    return exec(c, "DELETE FROM stat_events WHERE plugin_id = ?1 AND metric = ?2 AND at < ?3",
                plugin_id, metric, before);
  });
}

}  // namespace tobri::core::stats
