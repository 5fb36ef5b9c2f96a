// A fresh database for tests of plug-in alarms in the built program: the
// plug-in "pal" installed from a folder, declaring and granted `alarms`, with
// the alarms a test gives it, written before the app starts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/core_state.h"
#include "core/db/testing/fixture.h"
#include "core/plugins/manifest_json.h"

namespace tobri::desktop::testing {

// One row of `plugin_alarms`, scheduled and due `due_in_ms` after the time
// given to `write_pal_alarms`.
struct PalAlarm {
  std::string key;
  std::string title;
  std::optional<std::string> body;
  std::optional<int64_t> starts_at;
  bool completable = false;
  bool full_screen = false;
  int64_t due_in_ms = 0;
};

namespace detail {
inline std::string sql_text(const std::optional<std::string>& text) {
  if (!text) return "NULL";
  std::string quoted = "'";
  for (const char c : *text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}
}  // namespace detail

// Opens (and so creates) the database in `data_dir` and writes "pal", named
// `name`, with `alarms`, written at `now`.
inline void write_pal_alarms(const std::filesystem::path& data_dir, const std::string& name, int64_t now,
                             const std::vector<PalAlarm>& alarms) {
  std::filesystem::create_directories(data_dir);
  auto opened = core::open_core(data_dir, std::make_shared<core::SystemClock>());
  ASSERT_TRUE(opened) << opened.error().debug();
  core::plugins::Manifest m;
  m.id = "pal";
  m.name = name;
  m.version = "1.0.0";
  m.api_version = 1;
  m.permissions = {core::plugins::Permission::Alarms};
  const std::string t = std::to_string(now);
  std::string sql =
      "INSERT INTO plugins (id, manifest, source, enabled, installed_at, updated_at) VALUES ('pal', " +
      detail::sql_text(core::plugins::write_manifest(m)) + ", '{\"kind\":\"folder\",\"path\":\"/plugins/pal\"}', 1, " +
      t + ", " + t +
      ");"
      "INSERT INTO plugin_grants (plugin_id, permission, state, updated_at) "
      "VALUES ('pal', 'alarms', 'granted', " + t + ");";
  for (const PalAlarm& alarm : alarms) {
    const std::string due = std::to_string(now + alarm.due_in_ms);
    sql += "INSERT INTO plugin_alarms (plugin_id, key, at, title, body, max_repeats, repeats, next_at, state, "
           "updated_at, starts_at, completable, full_screen) VALUES ('pal', " +
           detail::sql_text(alarm.key) + ", " + due + ", " + detail::sql_text(alarm.title) + ", " +
           detail::sql_text(alarm.body) + ", 0, 0, " + due + ", 'scheduled', " + t + ", " +
           (alarm.starts_at ? std::to_string(*alarm.starts_at) : std::string("NULL")) + ", " +
           (alarm.completable ? "1" : "0") + ", " + (alarm.full_screen ? "1" : "0") + ");";
  }
  opened->core->store->with([&](core::store::Connection& c) { core::db::testing::exec(c, sql); });
}

}  // namespace tobri::desktop::testing
