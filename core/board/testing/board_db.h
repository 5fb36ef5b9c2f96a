// A test fixture over a real, migrated tobri.db in a temporary folder: the
// shared SqliteStore, a manual clock, and one-line helpers to put widgets,
// pins, tasks and note pages straight into the tables and read them back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/testing/manual_clock.h"
#include "core/base/testing/temp_dir.h"
#include "core/db/migrate.h"
#include "core/db/testing/fixture.h"
#include "core/store/sqlite_store.h"

namespace tobri::core::board::testing {

class BoardDb {
  core::testing::TempDir dir_;  // first: outlives the store's open file

 public:
  static constexpr int64_t kStart = 1'700'000'000'000;

  BoardDb() {
    auto c = db::testing::checked(store::Connection::open(dir_.file("tobri.db")));
    db::testing::checked(db::migrate_database(c));
    store = std::make_shared<store::SqliteStore>(std::move(c));
  }

  // The table declared again without STRICT and NOT NULL, as an outside
  // tool may leave it (db::testing::loosen_table).
  void loosen(std::string_view table) { db::testing::loosen_table(dir_.file("tobri.db"), table); }

  // Runs statements on the store's connection; throws on failure.
  void exec(std::string_view sql) {
    store->with([&](store::Connection& c) { db::testing::exec(c, sql); });
  }
  std::string dump(std::string_view sql) {
    return store->with([&](store::Connection& c) { return db::testing::dump(c, sql); });
  }
  int64_t count(std::string_view sql) {
    return store->with([&](store::Connection& c) { return db::testing::query_int(c, sql); });
  }

  // A live widget row written directly, created and updated at 1.
  void widget(std::string_view id, std::string_view kind, int64_t page, int64_t col, int64_t row,
              int64_t w, int64_t h, std::string_view plugin_id = {}) {
    const std::string plugin = plugin_id.empty() ? "NULL" : "'" + std::string(plugin_id) + "'";
    exec("INSERT INTO widgets (id, kind, col, row, w, h, created_at, updated_at, plugin_id, page) "
         "VALUES ('" + std::string(id) + "', '" + std::string(kind) + "', " + std::to_string(col) +
         ", " + std::to_string(row) + ", " + std::to_string(w) + ", " + std::to_string(h) + ", 1, 1, " +
         plugin + ", " + std::to_string(page) + ")");
  }
  void pin_row(std::string_view widget_id, std::string_view layer, bool holds_slot) {
    exec("INSERT INTO widget_pins (widget_id, layer, x, y, w, h, holds_slot, updated_at) VALUES ('" +
         std::string(widget_id) + "', '" + std::string(layer) + "', 10, 20, 300, 200, " +
         (holds_slot ? "1" : "0") + ", 1)");
  }
  // Where each live widget is: "id page col row w h" per line, by id.
  std::string board() {
    return dump("SELECT id, page, col, row, w, h FROM widgets WHERE deleted = 0 ORDER BY id");
  }

  core::testing::ManualClock& clock() { return *clock_; }
  std::shared_ptr<core::testing::ManualClock> clock_ptr() { return clock_; }

  std::shared_ptr<store::SqliteStore> store;

 private:
  std::shared_ptr<core::testing::ManualClock> clock_ =
      std::make_shared<core::testing::ManualClock>(kStart);
};

}  // namespace tobri::core::board::testing
