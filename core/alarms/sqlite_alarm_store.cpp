// The statements of table plugin_alarms, each naming the sixteen columns in
// table order and prepared through the connection's statement cache.
#include "core/alarms/sqlite_alarm_store.h"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "core/base/text.h"
#include "core/store/db_error.h"
#include "core/store/row_reader.h"

namespace tobri::core::alarms {
namespace {

using store::Connection;

#define ALARM_COLUMNS                                                                            \
  "plugin_id, key, at, title, body, repeat_every_ms, max_repeats, repeats, next_at, "            \
  "ringing_since, state, updated_at, starts_at, completable, completed, full_screen"

constexpr std::string_view kUpsert =
    "INSERT OR REPLACE INTO plugin_alarms (" ALARM_COLUMNS
    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";
constexpr std::string_view kGet =
    "SELECT " ALARM_COLUMNS " FROM plugin_alarms WHERE plugin_id = ?1 AND key = ?2";
constexpr std::string_view kDelete = "DELETE FROM plugin_alarms WHERE plugin_id = ?1 AND key = ?2";
constexpr std::string_view kListForPlugin =
    "SELECT " ALARM_COLUMNS " FROM plugin_alarms WHERE plugin_id = ?1 ORDER BY next_at, key";
constexpr std::string_view kListDue =
    "SELECT " ALARM_COLUMNS
    " FROM plugin_alarms WHERE (state = 'scheduled' AND next_at <= ?1) OR state = 'ringing' "
    "ORDER BY next_at, plugin_id, key";
// The rows no state or time of the due list could take: a state that is
// none of the four (a NULL or a blob too), and a scheduled alarm whose next
// at is no number (NULL, a text, a blob; numbers order before texts and
// texts before blobs). A healthy table has none, and each part reads an
// empty range of the (state, next_at) index, so the tick pays next to
// nothing for them; as one OR the planner would scan the whole table.
constexpr std::string_view kListStray =
    "SELECT " ALARM_COLUMNS " FROM plugin_alarms WHERE state IS NULL "
    "UNION ALL SELECT " ALARM_COLUMNS " FROM plugin_alarms WHERE state < 'done' "
    "UNION ALL SELECT " ALARM_COLUMNS " FROM plugin_alarms WHERE state > 'done' AND state < 'missed' "
    "UNION ALL SELECT " ALARM_COLUMNS " FROM plugin_alarms WHERE state > 'missed' AND state < 'ringing' "
    "UNION ALL SELECT " ALARM_COLUMNS " FROM plugin_alarms WHERE state > 'ringing' AND state < 'scheduled' "
    "UNION ALL SELECT " ALARM_COLUMNS " FROM plugin_alarms WHERE state > 'scheduled' "
    "UNION ALL SELECT " ALARM_COLUMNS " FROM plugin_alarms WHERE state = 'scheduled' AND next_at IS NULL "
    "UNION ALL SELECT " ALARM_COLUMNS " FROM plugin_alarms WHERE state = 'scheduled' AND next_at >= '' "
    "ORDER BY next_at, plugin_id, key";
// Each part uses the (state, next_at) index; 60000 is how long an alarm
// rings before the tick moves it on, and a ringing row without a start is
// due at once (the tick gives it one).
constexpr std::string_view kNextDue =
    "SELECT MIN(due), EXISTS (SELECT 1 FROM plugin_alarms WHERE state IN ('scheduled', 'ringing')) FROM "
    "(SELECT MIN(next_at) AS due FROM plugin_alarms WHERE state = 'scheduled' AND next_at > ?1 UNION ALL "
    "SELECT MIN(COALESCE(ringing_since + 60000, 0)) FROM plugin_alarms WHERE state = 'ringing' AND "
    "COALESCE(ringing_since + 60000, 0) > ?1)";
constexpr std::string_view kPurgeFinished =
    "DELETE FROM plugin_alarms WHERE plugin_id = ?1 AND state IN ('done', 'missed') "
    "AND updated_at < ?2";

#undef ALARM_COLUMNS

// A stored count that must fit an unsigned 32-bit field; anything else is an
// out-of-range failure of the whole read.
std::optional<CoreError> read_count(store::RowReader& row, const store::Statement& stmt, int col,
                                    uint32_t& out) {
  const int64_t value = row.integer(col);
  if (value < 0 || value > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
    return store::storage_error(
        SQLITE_RANGE, fmt::format("integer {} out of range for an unsigned 32-bit value at index: {}, name: {}",
                                  value, col, sqlite3_column_name(stmt.handle(), col)));
  }
  out = static_cast<uint32_t>(value);
  return std::nullopt;
}

Result<std::vector<PluginAlarm>> list(Connection& c, std::string_view sql, const auto&... params) {
  auto stmt = c.cached(sql, params...);
  if (!stmt) return fail(std::move(stmt).error());
  return store::collect_rows(**stmt, read_alarm_row);
}

}  // namespace

Result<PluginAlarm> read_alarm_row(const store::Statement& stmt) {
  store::RowReader row(stmt);
  PluginAlarm a;
  a.plugin_id = row.text(0);
  a.key = row.text(1);
  a.at = row.integer(2);
  a.title = row.text(3);
  a.body = row.optional_text(4);
  a.repeat_every_ms = row.optional_integer(5);
  std::optional<CoreError> range = read_count(row, stmt, 6, a.max_repeats);
  if (auto second = read_count(row, stmt, 7, a.repeats); !range) range = std::move(second);
  a.next_at = row.integer(8);
  a.ringing_since = row.optional_integer(9);
  a.state = alarm_state_from_text(row.text(10));
  a.updated_at = row.integer(11);
  a.starts_at = row.optional_integer(12);
  a.completable = row.integer(13) != 0;
  a.completed = row.integer(14) != 0;
  a.full_screen = row.integer(15) != 0;
  if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
  if (range) return fail(std::move(*range));
  return a;
}

Status SqliteAlarmStore::upsert(const PluginAlarm& a) {
  return store_->with([&](Connection& c) -> Status {
    return store::exec(c, kUpsert, a.plugin_id, a.key, a.at, a.title, a.body, a.repeat_every_ms,
                       static_cast<int64_t>(a.max_repeats), static_cast<int64_t>(a.repeats), a.next_at,
                       a.ringing_since, alarm_state_name(a.state), a.updated_at, a.starts_at, a.completable,
                       a.completed, a.full_screen);
  });
}

Result<std::optional<PluginAlarm>> SqliteAlarmStore::get(std::string_view plugin_id,
                                                         std::string_view key) {
  return store_->with([&](Connection& c) -> Result<std::optional<PluginAlarm>> {
    auto stmt = c.cached(kGet, plugin_id, key);
    if (!stmt) return fail(std::move(stmt).error());
    return store::first_row(**stmt, read_alarm_row);
  });
}

Result<bool> SqliteAlarmStore::delete_alarm(std::string_view plugin_id, std::string_view key) {
  return store_->with([&](Connection& c) { return store::changed_one_row(c, kDelete, plugin_id, key); });
}

Result<std::vector<PluginAlarm>> SqliteAlarmStore::list_for_plugin(std::string_view plugin_id) {
  return store_->with([&](Connection& c) { return list(c, kListForPlugin, plugin_id); });
}

Result<DueAlarms> SqliteAlarmStore::list_due(int64_t now) {
  return store_->with([&](Connection& c) -> Result<DueAlarms> {
    DueAlarms due;
    // The due rows, and those that do not read apart; then every stray row
    // apart, also one that reads (an unknown state reads as done).
    const auto take = [&](std::string_view sql, bool stray, const auto&... params) -> Status {
      auto stmt = c.cached(sql, params...);
      if (!stmt) return fail(std::move(stmt).error());
      for (;;) {
        auto has_row = (*stmt)->step();
        if (!has_row) return fail(std::move(has_row).error());
        if (!*has_row) return Ok{};
        auto alarm = read_alarm_row(**stmt);
        if (alarm && !stray) {
          due.alarms.push_back(std::move(alarm).value());
          continue;
        }
        CoreError error = alarm ? store::storage_error(
                                      SQLITE_MISMATCH,
                                      fmt::format("unknown alarm state {} at index: 10, name: state",
                                                  quote_text(truncate_chars((*stmt)->column_text(10), 32))))
                                : std::move(alarm).error();
        // Read last: reading a column as text converts it in place.
        due.unreadable.push_back({(*stmt)->column_text(0), (*stmt)->column_text(1), std::move(error)});
      }
    };
    if (auto ok = take(kListDue, false, now); !ok) return fail(std::move(ok).error());
    if (auto ok = take(kListStray, true); !ok) return fail(std::move(ok).error());
    return due;
  });
}

Result<NextDue> SqliteAlarmStore::next_due(int64_t after) {
  return store_->with([&](Connection& c) -> Result<NextDue> {
    auto stmt = c.cached(kNextDue, after);
    if (!stmt) return fail(std::move(stmt).error());
    auto row = store::first_row(**stmt, [](const store::Statement& s) -> Result<NextDue> {
      store::RowReader reader(s);
      NextDue due;
      due.at = reader.optional_integer(0);
      due.waiting = reader.integer(1) != 0;
      if (auto ok = reader.finish(); !ok) return fail(std::move(ok).error());
      return due;
    });
    if (!row) return fail(std::move(row).error());
    return row->value_or(NextDue{});
  });
}

Status SqliteAlarmStore::purge_finished(std::string_view plugin_id, int64_t cutoff) {
  return store_->with([&](Connection& c) { return store::exec(c, kPurgeFinished, plugin_id, cutoff); });
}

}  // namespace tobri::core::alarms
