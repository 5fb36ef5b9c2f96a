// The built binary over its bridge: the built-in plug-ins' records written at
// the first start and left alone at the next, and the stats summary command.
#include <signal.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using nlohmann::json;

// The rows of a query on the database file, each as its columns joined by '|'.
std::vector<std::string> rows(const fs::path& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> out;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int col = 0; col < sqlite3_column_count(stmt); ++col) {
          const auto* text = sqlite3_column_text(stmt, col);
          row += (col ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        out.push_back(row);
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return out;
}

TEST(PluginRecordsAndStats, BuiltInRecordsAreWrittenOnceAndTheSummaryAnswers) {
  RunningApp run;
  const std::string secret = run.open_window("main");

  // The bridge's answers, their members in the order they were written.
  using ordered = nlohmann::ordered_json;
  EXPECT_EQ(run.call(secret, "stats_summary", {{"since", "2024-13-01"}}).json(),
            (ordered{{"ok", false},
                     {"error", {{"kind", "invalidInput"},
                                {"message", "day must be a date as YYYY-MM-DD, got \"2024-13-01\""}}}}));
  EXPECT_EQ(run.call(secret, "stats_summary", {{"since", "2024-01-01"}}).json(),
            (ordered{{"ok", true}, {"value", ordered::array()}}));

  run.process().signal(SIGTERM);
  ASSERT_EQ(run.process().wait(), 0) << run.process().output();
  const fs::path db = run.folders().data_dir() / "tobri.db";
  const std::string records =
      "SELECT id, source, enabled, blocked IS NULL, updated_at FROM plugins WHERE deleted = 0 ORDER BY id";
  const std::vector<std::string> first = rows(db, records);
  ASSERT_EQ(first.size(), 4u);
  const std::vector<std::string> ids = {"galdrum.tobri.media", "galdrum.tobri.notes", "galdrum.tobri.tasks",
                                        "galdrum.tobri.timer"};
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(first[i].rfind(ids[i] + "|{\"kind\":\"bundled\"}|1|1|", 0), 0u) << first[i];
  }

  {
    AppProcess again(run.folders());
    ASSERT_TRUE(wait_for_bridge(run.folders(), again)) << again.output();
    again.signal(SIGTERM);
    ASSERT_EQ(again.wait(), 0) << again.output();
  }
  EXPECT_EQ(rows(db, records), first);
}

}  // namespace
}  // namespace tobri::desktop
