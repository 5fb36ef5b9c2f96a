// The plug-in calls end to end on a real database: plug-in rows as the
// plug-in store writes them, alarmSet's and alarmList's JSON, and alarmCancel.
#include "core/alarms/plugin_calls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/alarms/plugin_store_access.h"
#include "core/alarms/sqlite_alarm_store.h"
#include "core/base/testing/manual_clock.h"
#include "core/board/testing/board_db.h"
#include "core/plugins/manifest_json.h"
#include "core/plugins/sqlite_plugin_store.h"

namespace tobri::core::alarms {
namespace {

using board::testing::BoardDb;

// Drives the alarm calls through an AlarmService built on a SQLite database and a manual clock
// that starts at kStart, so times in the expected JSON are fixed numbers. The first test follows
// two alarms from setting through listing to cancelling. The second writes plug-in and grant rows,
// sets one due alarm for each id and ticks once, so that the ringing list shows which plug-in rows
// let an alarm ring.
constexpr int64_t kStart = 1'700'000'000'000;

class PluginCallsTest : public ::testing::Test {
 protected:
  // A live plugins row with a written manifest, and its grant rows.
  void plugin(const std::string& id, bool declares, const std::string& grant, bool enabled = true,
              const char* blocked = "NULL") {
    plugins::Manifest m;
    m.id = id;
    m.name = "Name of " + id;
    m.version = "1.0.0";
    m.api_version = 1;
    if (declares) m.permissions = {plugins::Permission::Network, plugins::Permission::Alarms};
    // The arguments are pasted into the SQL text, so blocked has to be a complete SQL literal:
    // NULL, or a text with its own quotes such as 'malware'.
    db_.exec("INSERT INTO plugins (id, manifest, source, enabled, installed_at, updated_at, blocked) "
             "VALUES ('" + id + "', '" + plugins::write_manifest(m) + "', '{\"kind\":\"folder\",\"path\":\"/x\"}', " +
             (enabled ? "1" : "0") + ", 1, 1, " + blocked + ")");
    // An empty grant writes no grant row at all, which is a different case from a row whose state
    // is 'ask'.
    if (!grant.empty()) {
      db_.exec("INSERT INTO plugin_grants (plugin_id, permission, state, updated_at) VALUES ('" + id +
               "', 'alarms', '" + grant + "', 1)");
    }
  }

  // Members are built in declaration order: alarms_ takes db_.store and clock_ in its initializer,
  // so both have to stand before it.
  BoardDb db_;
  std::shared_ptr<core::testing::ManualClock> clock_ = std::make_shared<core::testing::ManualClock>(kStart);
  AlarmService alarms_{std::make_shared<SqliteAlarmStore>(db_.store),
                       std::make_shared<PluginStoreAlarmPlugins>(std::make_shared<plugins::SqlitePluginStore>(db_.store)), clock_};
};

TEST_F(PluginCallsTest, SetAnswersTheStoredAlarmAndListAnswersAllInOrder) {
  AlarmInput in;
  // The blanks around the key are there to be trimmed: the stored key is "b", and the later calls
  // use it in that form.
  in.key = " b ";
  in.at = kStart + 10;
  in.title = "Tea";
  // Three minutes come back as repeatEveryMs 3 * 60,000 = 180000. The input sets no repeat limit,
  // and the answer shows maxRepeats 3.
  in.repeat_every_minutes = 3;
  auto set = alarm_set(alarms_, "p", in);
  ASSERT_TRUE(set) << set.error().display();
  EXPECT_EQ(set->dump(),
            R"({"key":"b","at":1700000000010,"title":"Tea","body":null,"repeatEveryMs":180000,)"
            R"("maxRepeats":3,"repeats":0,"nextAt":1700000000010,"ringingSince":null,)"
            R"("state":"scheduled","updatedAt":1700000000000,"startsAt":null,"completable":false,)"
            R"("completed":false,"fullScreen":false})");

  // The input is used again, so the title and the repeat interval carry over; the later time
  // places "a" behind "b" although its key sorts first.
  in.key = "a";
  in.at = kStart + 20;
  in.body = "milk";
  in.starts_at = kStart + 30;
  in.full_screen = true;
  ASSERT_TRUE(alarm_set(alarms_, "p", in));
  ASSERT_TRUE(alarms_.complete_plugin_alarm("p", "b", false));

  auto listed = alarm_list(alarms_, "p");
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0]["key"], "b");
  EXPECT_EQ((*listed)[0]["state"], "done");  // finished alarms are listed too
  EXPECT_EQ((*listed)[1]["body"], "milk");
  EXPECT_EQ((*listed)[1]["startsAt"], kStart + 30);
  EXPECT_EQ((*listed)[1]["fullScreen"], true);

  // A default input has an empty key, which is refused for its length.
  auto refused = alarm_set(alarms_, "p", AlarmInput{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "an alarm key must be 1–64 bytes");

  EXPECT_TRUE(*alarm_cancel(alarms_, "p", "a"));
  // Cancelling an alarm that is already gone is a success holding false, not an error.
  EXPECT_FALSE(*alarm_cancel(alarms_, "p", "a"));
  EXPECT_EQ(alarm_list(alarms_, "q")->dump(), "[]");
}

TEST_F(PluginCallsTest, PluginRowsDecideWhoseAlarmsRing) {
  // Only "good" meets the conditions together; the rows after it each miss one: the declaration,
  // the granted state, the grant row, the enabled flag, the absent block, or being live.
  plugin("good", true, "granted");
  plugin("undeclared", false, "granted");
  plugin("asked", true, "ask");
  plugin("ungranted", true, "");
  plugin("off", true, "granted", false);
  plugin("blocked", true, "granted", true, "'malware'");
  plugin("removed", true, "granted");
  // The row is marked deleted, not removed, so its manifest and its grant are still in the
  // database when the tick runs.
  db_.exec("UPDATE plugins SET deleted = 1 WHERE id = 'removed'");
  // "absent" has no plugins row. Setting succeeds for all eight ids, so the plug-in's standing
  // does not decide whether an alarm is stored.
  for (const char* id : {"good", "undeclared", "asked", "ungranted", "off", "blocked", "removed", "absent"}) {
    AlarmInput in;
    in.key = "k";
    // The time equals the clock's, so the alarms are due at the first tick without moving the
    // clock.
    in.at = kStart;
    in.title = id;
    ASSERT_TRUE(alarm_set(alarms_, id, in));
  }
  ASSERT_TRUE(alarms_.tick_alarms());
  auto ringing = alarms_.list_ringing_alarms();
  ASSERT_TRUE(ringing);
  ASSERT_EQ(ringing->alarms.size(), 1u);
  EXPECT_EQ(ringing->alarms[0].plugin_id, "good");
  EXPECT_EQ(ringing->alarms[0].plugin_name, "Name of good");

  // A row that no longer reads takes its ringing alarm off the list.
  db_.exec("UPDATE plugins SET manifest = '{' WHERE id = 'good'");
  auto broken = alarms_.list_ringing_alarms();
  // The call itself still succeeds; the damaged plug-in is named in a list of its own.
  ASSERT_TRUE(broken) << broken.error().display();
  EXPECT_TRUE(broken->alarms.empty());
  ASSERT_EQ(broken->unreadable.size(), 1u);
  EXPECT_EQ(broken->unreadable[0].id, "good");
  EXPECT_EQ(broken->unreadable[0].error.kind(), CoreError::Kind::Storage);
}

}  // namespace
}  // namespace tobri::core::alarms
