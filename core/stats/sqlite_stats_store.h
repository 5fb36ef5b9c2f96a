// SqliteStatsStore, the StatsStore answered by the shared SqliteStore.
#pragma once

#include <memory>

#include "core/stats/stats_store.h"
#include "core/store/sqlite_store.h"

namespace tobri::core::stats {

// sums_since borrows its statement from the connection's cache; the others
// prepare theirs per call.
class SqliteStatsStore final : public StatsStore {
 public:
  explicit SqliteStatsStore(std::shared_ptr<store::SqliteStore> store) : store_(std::move(store)) {}

  Status record(std::string_view id, std::string_view plugin_id, std::string_view metric,
                std::string_view day, double value, std::int64_t at) override;
  Result<std::vector<StatRow>> sums_since(std::string_view day) override;
  Status roll_up(std::string_view plugin_id, std::string_view metric, std::int64_t before,
                 bool is_max) override;

 private:
  std::shared_ptr<store::SqliteStore> store_;
};

}  // namespace tobri::core::stats
