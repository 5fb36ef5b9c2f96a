// Recording plug-in stats and the per-day summary on a real database: the
// checks of a recorded value, the roll-up of old events by retention (sum,
// max and forever) and which plug-ins and days the summary holds.
#include "core/stats/stats_service.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/plugins/testing/plugin_db.h"
#include "core/stats/sqlite_stats_store.h"
#include "core/stats/summary_json.h"

namespace tobri::core::stats {
namespace {

using db::testing::checked;
using nlohmann::json;
using plugins::testing::PluginDb;

// Drives StatsService over a real database with a clock moved by hand, and checks both the
// returned summary and the rows left in stat_events and stat_days. The fixture installs one
// plug-in with a sum and a max stat kept for 7 days and a sum stat kept forever, so a single set
// of events exercises all three. Summaries are compared as text, one line per stat. The last test
// needs no database and pins the JSON form.
constexpr int64_t kDay = 86'400'000;

// retention is passed as json because a manifest gives either a number of days or the text
// "forever".
json metric(const char* id, const char* agg, json retention) {
  return {{"id", id}, {"label", std::string("L ") + id}, {"unit", "count"}, {"agg", agg}, {"retention", retention}};
}

class StatsServiceTest : public ::testing::Test {
 protected:
  StatsServiceTest()
      : service(std::make_shared<SqliteStatsStore>(db.store), db.plugins, db.clock_ptr()) {
    db.install("com.example.z", {{"name", "Zed"},
                                 {"stats", {metric("pages", "sum", 7), metric("best", "max", 7),
                                            metric("all", "sum", "forever")}}});
  }
  // A failed ASSERT leaves only this helper, so the test that called it goes on.
  void record(const char* metric_id, double value, const char* day, const char* plugin = "com.example.z") {
    ASSERT_TRUE(service.record_stat(plugin, metric_id, value, day)) << metric_id << " " << value;
  }
  // "metric day=value ..." per declared stat of every summarized plug-in.
  std::string summary(const char* since = "2024-01-01") {
    std::string out;
    for (const StatSummary& s : checked(service.summarize_stats(since))) {
      out += s.plugin_id + "/" + s.metric.id + ":";
      // Printing through json keeps the decimal point, so a total of 5 reads 5.0.
      for (const DayValue& d : s.days) out += " " + d.day + "=" + json(d.value).dump();
      out += "\n";
    }
    return out;
  }

  // Must stay above service, whose constructor takes its store, plug-ins and clock from db.
  PluginDb db;
  StatsService service;
};

TEST_F(StatsServiceTest, RecordedValuesAreChecked) {
  // Both ends of the range are accepted, on a leap day. These two events are the ones counted at
  // the end of the test.
  record("pages", 0, "2024-02-29");
  record("pages", 1'000'000, "2024-02-29");
  for (double bad : {1'000'000.5, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    auto r = service.record_stat("com.example.z", "pages", bad, "2024-02-29");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "a stat value must be a number from 0 to 1000000");
  }
  // In turn: 29 February in a common year, month 13, a one-digit month, year 0 and day 0.
  for (const char* day : {"2023-02-29", "2024-13-01", "2024-1-05", "0000-01-01", "2024-01-00"}) {
    auto r = service.record_stat("com.example.z", "pages", 1, day);
    ASSERT_FALSE(r) << day;
    EXPECT_EQ(r.error().display(), std::string("day must be a date as YYYY-MM-DD, got \"") + day + "\"");
  }
  auto undeclared = service.record_stat("com.example.z", "visits", 1, "2024-02-29");
  EXPECT_EQ(undeclared.error().kind(), CoreError::Kind::PermissionDenied);
  EXPECT_EQ(undeclared.error().display(), "Zed didn't declare the stat \"visits\" in its manifest");
  EXPECT_EQ(service.record_stat("com.example.none", "pages", 1, "2024-02-29").error().display(),
            "plugin com.example.none isn't on");
  // A disabled plug-in gets the same message as one that was never installed.
  ASSERT_TRUE(db.plugins->set_enabled("com.example.z", false, 1));
  EXPECT_EQ(service.record_stat("com.example.z", "pages", 1, "2024-02-29").error().display(),
            "plugin com.example.z isn't on");
  // The refused calls stored nothing.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM stat_events"), 2);
}

TEST_F(StatsServiceTest, OldEventsRollUpIntoDayTotalsWithoutChangingTheSummary) {
  for (double v : {2.0, 3.0}) {
    record("pages", v, "2024-03-01");
    record("best", v + 2, "2024-03-01");  // 4 and 5
    record("all", v, "2024-03-01");
  }
  // pages is 2 + 3 and best is the larger of 4 and 5, so both show 5.0. The text is kept to
  // compare with the summary after the roll-up.
  const std::string fresh = summary();
  EXPECT_EQ(fresh,
            "com.example.z/pages: 2024-03-01=5.0\n"
            "com.example.z/best: 2024-03-01=5.0\n"
            "com.example.z/all: 2024-03-01=5.0\n");

  // The extra millisecond matters: at exactly 7 days the cutoff equals the events' time, and the
  // fold takes only earlier ones.
  db.clock().advance(7 * kDay + 1);  // the events are now older than 7 days
  EXPECT_EQ(summary(), fresh);
  EXPECT_EQ(db.dump("SELECT metric, day, value FROM stat_days ORDER BY metric"),
            "best|2024-03-01|5.0\npages|2024-03-01|5.0\n");
  EXPECT_EQ(db.dump("SELECT metric, value FROM stat_events ORDER BY value"), "all|2.0\nall|3.0\n");

  // New events for a day already rolled up: a sum adds, a max keeps the larger.
  record("pages", 4, "2024-03-01");
  record("best", 4, "2024-03-01");
  // The new events are still raw here, so summarize_stats does the merging: 5 + 4 for pages, the
  // larger of 5 and 4 for best.
  EXPECT_EQ(summary(),
            "com.example.z/pages: 2024-03-01=9.0\n"
            "com.example.z/best: 2024-03-01=5.0\n"
            "com.example.z/all: 2024-03-01=5.0\n");
  // Now the newer events are past retention too, and the fold meets day rows that already exist.
  // It has to add to them or keep the larger, not replace them, for the summary to stay the same.
  db.clock().advance(8 * kDay);
  EXPECT_EQ(summary(),
            "com.example.z/pages: 2024-03-01=9.0\n"
            "com.example.z/best: 2024-03-01=5.0\n"
            "com.example.z/all: 2024-03-01=5.0\n");
  EXPECT_EQ(db.dump("SELECT metric, day, value FROM stat_days ORDER BY metric"),
            "best|2024-03-01|5.0\npages|2024-03-01|9.0\n");
  // "forever" keeps every raw event, however old.
  db.clock().advance(3650 * kDay);
  // Called for its roll-up; the text is not used.
  summary();
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM stat_events WHERE metric = 'all'"), 2);
}

TEST_F(StatsServiceTest, ADayCombinesItsEventsWithItsStoredTotal) {
  // Writes the day totals straight into the table, so no roll-up is needed to get a day that has
  // both a total and events.
  db.exec("INSERT INTO stat_days VALUES ('com.example.z', 'pages', '2024-03-02', 5), "
          "('com.example.z', 'best', '2024-03-02', 5)");
  for (double v : {2.0, 3.0}) {
    record("pages", v, "2024-03-02");
    record("best", v, "2024-03-02");
  }
  record("pages", 1, "2024-02-28");  // before since
  record("pages", 1, "2024-03-05");
  // pages is the stored 5 plus 2 + 3; best keeps the stored 5 over 3. The stat without events
  // still gets its line.
  EXPECT_EQ(summary("2024-03-02"),
            "com.example.z/pages: 2024-03-02=10.0 2024-03-05=1.0\n"
            "com.example.z/best: 2024-03-02=5.0\n"
            "com.example.z/all:\n");
}

TEST_F(StatsServiceTest, OnlyEnabledPluginsWithStatsInInstallOrder) {
  // Makes the next install one millisecond later than the fixture's, so "com.example.a" is listed
  // second although its id sorts first.
  db.clock().advance(1);
  db.install("com.example.a", {{"name", "Ant"}, {"stats", {metric("runs", "sum", 1)}}});
  db.install("com.example.nostats");
  db.install("com.example.off", {{"stats", {metric("runs", "sum", 1)}}});
  // Recorded before the plug-in is disabled, since record_stat would refuse it afterwards.
  ASSERT_TRUE(service.record_stat("com.example.off", "runs", 1, "2024-03-01"));
  ASSERT_TRUE(db.plugins->set_enabled("com.example.off", false, 1));
  db.clock().advance(30 * kDay);

  // This since lies after the recorded day, so the lines have no values. The plug-in without stats
  // gets no line at all.
  EXPECT_EQ(summary("2030-01-01"),
            "com.example.z/pages:\ncom.example.z/best:\ncom.example.z/all:\ncom.example.a/runs:\n");
  // The disabled plug-in's events were not rolled up.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM stat_events WHERE plugin_id = 'com.example.off'"), 1);
  // Nothing was folded, as the only event belongs to the disabled plug-in.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM stat_days"), 0);
}

TEST_F(StatsServiceTest, ABadSinceIsRefusedBeforeAnythingIsTouched) {
  db.exec("DROP TABLE stat_days");  // any read or roll-up would now fail
  // 1900 is divisible by 100 but not by 400, so it has no 29 February; the last text fails on its
  // trailing space.
  for (const char* since : {"2025-02-29", "1900-02-29", "2024-2-9", "0000-01-01", "2024-01-01 "}) {
    auto r = service.summarize_stats(since);
    ASSERT_FALSE(r) << since;
    EXPECT_EQ(r.error().kind(), CoreError::Kind::InvalidInput);
    EXPECT_EQ(r.error().display(), std::string("day must be a date as YYYY-MM-DD, got \"") + since + "\"");
  }
  // 2000 is divisible by 400 and so a leap year: the date passes, and the call gets as far as the
  // dropped table.
  EXPECT_EQ(service.summarize_stats("2000-02-29").error().kind(), CoreError::Kind::Storage);
}

TEST(StatSummaryJsonTest, TheWireForm) {
  plugins::MetricSpec m{"pages", "Pages", plugins::MetricUnit::Minutes, plugins::MetricAgg::Max,
                        plugins::Retention::forever()};
  // JSON has no infinity, so the second day's value is expected as null.
  std::vector<StatSummary> summaries{{"com.example.z", "Zed", m, {{"2024-03-01", 2.5}, {"2024-03-02",
                                                                   std::numeric_limits<double>::infinity()}}}};
  // Covers the other forms: a retention in days is written as a number, and a stat without days as
  // an empty array.
  summaries.push_back({"com.example.a", "Ant", {"runs", "Runs", plugins::MetricUnit::Count, plugins::MetricAgg::Sum,
                                                plugins::Retention::of_days(30)}, {}});
  EXPECT_EQ(stat_summaries_json(summaries).dump(),
            R"([{"pluginId":"com.example.z","pluginName":"Zed","metric":{"id":"pages","label":"Pages",)"
            R"("unit":"minutes","agg":"max","retention":"forever"},"days":[{"day":"2024-03-01","value":2.5},)"
            R"({"day":"2024-03-02","value":null}]},{"pluginId":"com.example.a","pluginName":"Ant","metric":)"
            R"({"id":"runs","label":"Runs","unit":"count","agg":"sum","retention":30},"days":[]}])");
}

}  // namespace
}  // namespace tobri::core::stats
