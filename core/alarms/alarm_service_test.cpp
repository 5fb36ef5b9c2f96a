// The alarm rules on a real store with a manual clock: the tick's lifecycle,
// the limit and the purge, the answers, the ringing list and which plug-ins
// may ring at all; then the tick and the ringing list over plug-in rows as
// the plug-in store keeps them, one of them damaged; alarm rows damaged in
// every way a column can be, alone and in a random run of changes; and
// stored times at the ends of 64 bits.
#include "core/alarms/alarm_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/alarms/plugin_store_access.h"
#include "core/alarms/sqlite_alarm_store.h"
#include "core/alarms/testing/fake_alarm_plugins.h"
#include "core/base/testing/manual_clock.h"
#include "core/board/testing/board_db.h"
#include "core/db/testing/fixture.h"
#include "core/plugins/sqlite_plugin_store.h"

namespace tobri::core::alarms {
namespace {

using board::testing::BoardDb;
using plugins::GrantState;
using plugins::Permission;

constexpr int64_t kStart = 1'700'000'000'000;

class AlarmServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { plugins_->add("p", "Pomodoro Pal"); }

  AlarmInput input(std::string key, int64_t at_from_now = 0) {
    AlarmInput in;
    in.key = std::move(key);
    in.at = clock_->now_ms() + at_from_now;
    in.title = "title " + in.key;
    return in;
  }
  PluginAlarm set(const AlarmInput& in, const std::string& plugin = "p") {
    auto stored = alarms_.set_plugin_alarm(plugin, in);
    EXPECT_TRUE(stored) << stored.error().display();
    return stored ? *stored : PluginAlarm{};
  }
  PluginAlarm get(const std::string& key, const std::string& plugin = "p") {
    auto got = store_->get(plugin, key);
    EXPECT_TRUE(got && *got) << key;
    return got && *got ? **got : PluginAlarm{};
  }
  bool tick() {
    auto ticked = alarms_.tick_alarms();
    EXPECT_TRUE(ticked) << ticked.error().display();
    return ticked && ticked->wrote;
  }
  // Writes a stored alarm as it is, for states the rules reach only slowly.
  void put(const PluginAlarm& a) { ASSERT_TRUE(store_->upsert(a)); }

  BoardDb db_;
  std::shared_ptr<testing::FakeAlarmPlugins> plugins_ = std::make_shared<testing::FakeAlarmPlugins>();
  std::shared_ptr<core::testing::ManualClock> clock_ = std::make_shared<core::testing::ManualClock>(kStart);
  std::shared_ptr<SqliteAlarmStore> store_ = std::make_shared<SqliteAlarmStore>(db_.store);
  AlarmService alarms_{store_, plugins_, clock_};
};

TEST_F(AlarmServiceTest, AnUnansweredRepeatingAlarmRingsThreeTimesThenIsMissed) {
  AlarmInput in = input("stretch", 1'000);
  in.repeat_every_minutes = 5;
  in.max_repeats = 2;
  set(in);

  EXPECT_FALSE(tick());  // not due yet
  int64_t next_at = in.at;
  for (uint32_t ring = 0; ring < 3; ++ring) {
    clock_->set(next_at);
    EXPECT_TRUE(tick());
    PluginAlarm a = get("stretch");
    EXPECT_EQ(a.state, AlarmState::Ringing) << ring;
    EXPECT_EQ(a.ringing_since, next_at);
    EXPECT_EQ(a.repeats, ring);

    clock_->advance(59'999);
    EXPECT_FALSE(tick()) << "still within its minute";
    clock_->advance(1);
    EXPECT_TRUE(tick());
    a = get("stretch");
    EXPECT_EQ(a.ringing_since, std::nullopt);
    EXPECT_EQ(a.updated_at, clock_->now_ms());
    if (ring < 2) {
      EXPECT_EQ(a.state, AlarmState::Scheduled);
      EXPECT_EQ(a.repeats, ring + 1);
      EXPECT_EQ(a.next_at, clock_->now_ms() + 300'000);
      next_at = a.next_at;
    } else {
      EXPECT_EQ(a.state, AlarmState::Missed);
      EXPECT_EQ(a.repeats, 2u);
    }
  }
  clock_->advance(3'600'000);
  EXPECT_FALSE(tick());
}

TEST_F(AlarmServiceTest, AnAlarmFoundMoreThanAnHourLateIsMissedWithoutRinging) {
  set(input("hour", -3'600'000));
  set(input("hour-and-1", -3'600'000));
  put([&] {
    PluginAlarm a = get("hour-and-1");
    a.next_at -= 1;
    return a;
  }());
  EXPECT_TRUE(tick());
  EXPECT_EQ(get("hour").state, AlarmState::Ringing);
  EXPECT_EQ(get("hour-and-1").state, AlarmState::Missed);
  EXPECT_EQ(get("hour-and-1").ringing_since, std::nullopt);
}

TEST_F(AlarmServiceTest, AnAlarmOfAPluginTurnedOffWaitsAndIsMissedWhenTurnedOnTooLate) {
  set(input("wait"));
  plugins_->set_enabled("p", false);
  EXPECT_FALSE(tick());
  clock_->advance(3'600'001);
  EXPECT_FALSE(tick());
  EXPECT_EQ(get("wait").state, AlarmState::Scheduled);
  EXPECT_EQ(get("wait").updated_at, kStart);
  plugins_->set_enabled("p", true);
  EXPECT_TRUE(tick());
  EXPECT_EQ(get("wait").state, AlarmState::Missed);
}

TEST_F(AlarmServiceTest, ARingingRowWithoutAStartRingsFromTheTickThatFindsIt) {
  PluginAlarm a = set(input("restart"));
  a.state = AlarmState::Ringing;
  put(a);
  clock_->advance(5'000);
  EXPECT_TRUE(tick());
  EXPECT_EQ(get("restart").ringing_since, kStart + 5'000);
  EXPECT_EQ(get("restart").state, AlarmState::Ringing);
  clock_->advance(60'000);
  EXPECT_TRUE(tick());
  EXPECT_EQ(get("restart").state, AlarmState::Missed);
}

TEST_F(AlarmServiceTest, AFailedLookupEndsTheTickAndKeepsWhatWasWritten) {
  plugins_->add("z");
  set(input("first", -20));
  set(input("second", -10), "z");
  set(input("third"));
  plugins_->fail_for("z");
  auto ticked = alarms_.tick_alarms();
  ASSERT_FALSE(ticked);
  EXPECT_EQ(ticked.error().kind(), CoreError::Kind::Storage);
  EXPECT_EQ(get("first").state, AlarmState::Ringing);
  EXPECT_EQ(get("second", "z").state, AlarmState::Scheduled);
  EXPECT_EQ(get("third").state, AlarmState::Scheduled);
}

TEST_F(AlarmServiceTest, AHundredActiveAlarmsIsTheLimitForNewKeys) {
  for (int i = 0; i < 100; ++i) set(input("k" + std::to_string(i), 60'000));
  auto refused = alarms_.set_plugin_alarm("p", input("k100", 60'000));
  ASSERT_FALSE(refused);
  ASSERT_NE(refused.error().get_if<CoreError::InvalidState>(), nullptr);
  EXPECT_EQ(refused.error().display(), "a plugin can have at most 100 alarms");

  AlarmInput again = input("k7", 120'000);
  EXPECT_EQ(set(again).next_at, again.at);  // an existing key is replaced
  EXPECT_TRUE(alarms_.set_plugin_alarm("q", input("k100", 60'000)));  // counted per plug-in

  // Finished alarms do not count.
  ASSERT_TRUE(alarms_.complete_plugin_alarm("p", "k0", false));
  PluginAlarm missed = get("k1");
  missed.state = AlarmState::Missed;
  put(missed);
  set(input("new-a", 60'000));
  set(input("new-b", 60'000));
  EXPECT_FALSE(alarms_.set_plugin_alarm("p", input("new-c", 60'000)));
}

TEST_F(AlarmServiceTest, SettingPurgesFinishedAlarmsOlderThanSevenDaysEvenWhenRefused) {
  for (int i = 0; i < 100; ++i) set(input("k" + std::to_string(i), 60'000));
  PluginAlarm old_done = get("k0");
  old_done.state = AlarmState::Done;
  old_done.updated_at = kStart + 1'000 - 604'800'000 - 1;
  put(old_done);
  PluginAlarm recent_missed = get("k1");
  recent_missed.state = AlarmState::Missed;
  recent_missed.updated_at = kStart + 1'000 - 604'800'000;
  put(recent_missed);
  for (int i = 2; i < 4; ++i) set(input("x" + std::to_string(i), 60'000));
  clock_->set(kStart + 1'000);
  auto refused = alarms_.set_plugin_alarm("p", input("one-too-many", 60'000));
  ASSERT_FALSE(refused);
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM plugin_alarms WHERE key = 'k0'"), 0);
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM plugin_alarms WHERE key = 'k1'"), 1);
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM plugin_alarms WHERE key = 'one-too-many'"), 0);
}

TEST_F(AlarmServiceTest, SettingARingingAlarmAgainStartsItOver) {
  AlarmInput in = input("again");
  in.repeat_every_minutes = 1;
  set(in);
  EXPECT_TRUE(tick());
  PluginAlarm ringing = get("again");
  ringing.repeats = 2;
  ringing.completed = true;
  put(ringing);
  clock_->advance(10);
  in.at = clock_->now_ms();
  const PluginAlarm fresh = set(in);
  EXPECT_EQ(get("again"), fresh);
  EXPECT_EQ(fresh.state, AlarmState::Scheduled);
  EXPECT_EQ(fresh.repeats, 0u);
  EXPECT_FALSE(fresh.completed);
  EXPECT_EQ(fresh.ringing_since, std::nullopt);
}

TEST_F(AlarmServiceTest, DoneAndDismissFollowCompletableAndLeaveFinishedAlarmsAlone) {
  AlarmInput in = input("plain");
  set(in);
  in.key = "doable";
  in.completable = true;
  set(in);
  EXPECT_TRUE(tick());
  clock_->advance(10);

  auto refused = alarms_.complete_plugin_alarm("p", "plain", true);
  ASSERT_FALSE(refused);
  ASSERT_NE(refused.error().get_if<CoreError::InvalidState>(), nullptr);
  EXPECT_EQ(refused.error().display(), "that alarm can't be marked done");

  auto done = alarms_.complete_plugin_alarm("p", "doable", true);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->state, AlarmState::Done);
  EXPECT_TRUE(done->completed);
  EXPECT_EQ(done->ringing_since, std::nullopt);
  EXPECT_EQ(done->updated_at, kStart + 10);
  EXPECT_EQ(get("doable"), *done);

  auto dismissed = alarms_.complete_plugin_alarm("p", "plain", false);
  ASSERT_TRUE(dismissed);
  EXPECT_EQ(dismissed->state, AlarmState::Done);
  EXPECT_FALSE(dismissed->completed);

  // Missed: done is still refused for a non-completable alarm; dismiss
  // returns it unchanged and writes nothing.
  PluginAlarm missed = get("plain");
  missed.key = "missed";
  missed.state = AlarmState::Missed;
  missed.updated_at = 3;
  put(missed);
  clock_->advance(10);
  EXPECT_FALSE(alarms_.complete_plugin_alarm("p", "missed", true));
  auto unchanged = alarms_.complete_plugin_alarm("p", "missed", false);
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(*unchanged, missed);
  EXPECT_EQ(get("missed"), missed);

  auto absent = alarms_.complete_plugin_alarm("p", "nope", false);
  ASSERT_FALSE(absent);
  ASSERT_NE(absent.error().get_if<CoreError::NotFound>(), nullptr);
  EXPECT_EQ(absent.error().display(), "alarm nope not found");
}

TEST_F(AlarmServiceTest, SnoozeChecksMinutesFirstAndKeepsAtAndRepeats) {
  for (uint32_t minutes : {0u, 61u}) {
    auto refused = alarms_.snooze_plugin_alarm("p", "absent", minutes);
    ASSERT_FALSE(refused);
    ASSERT_NE(refused.error().get_if<CoreError::InvalidInput>(), nullptr);
    EXPECT_EQ(refused.error().display(), "snooze for 1–60 minutes");
  }
  EXPECT_EQ(alarms_.snooze_plugin_alarm("p", "absent", 5).error().kind(), CoreError::Kind::NotFound);

  AlarmInput in = input("later", 30'000);
  in.repeat_every_minutes = 2;
  set(in);
  PluginAlarm before = get("later");
  before.repeats = 1;
  put(before);
  clock_->advance(7);
  ASSERT_TRUE(alarms_.snooze_plugin_alarm("p", "later", 60));
  PluginAlarm after = get("later");
  EXPECT_EQ(after.next_at, kStart + 7 + 3'600'000);
  EXPECT_EQ(after.at, in.at);
  EXPECT_EQ(after.repeats, 1u);
  EXPECT_EQ(after.state, AlarmState::Scheduled);
  EXPECT_EQ(after.updated_at, kStart + 7);

  ASSERT_TRUE(alarms_.complete_plugin_alarm("p", "later", false));
  auto over = alarms_.snooze_plugin_alarm("p", "later", 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().display(), "that alarm is over");
}

TEST_F(AlarmServiceTest, SnoozingARingingAlarmTakesItOffTheRingingList) {
  set(input("r"));
  EXPECT_TRUE(tick());
  ASSERT_EQ(alarms_.list_ringing_alarms()->alarms.size(), 1u);
  ASSERT_TRUE(alarms_.snooze_plugin_alarm("p", "r", 1));
  EXPECT_TRUE(alarms_.list_ringing_alarms()->alarms.empty());
  EXPECT_EQ(get("r").ringing_since, std::nullopt);
}

TEST_F(AlarmServiceTest, TheRingingListHoldsUsablePluginsAlarmsByRingingSince) {
  plugins_->add("a", "Alpha");
  plugins_->add("off", "Off");
  AlarmInput in = input("late");
  in.body = "b";
  in.starts_at = in.at + 5;
  in.completable = true;
  in.full_screen = true;
  set(in, "a");
  set(input("unusable"), "off");
  EXPECT_TRUE(tick());
  clock_->advance(1'000);
  set(input("early", -500), "p");
  set(input("same-time"), "a");
  EXPECT_TRUE(tick());
  // A ringing row without a start is listed as ringing since now.
  PluginAlarm unstarted = get("unusable", "off");
  unstarted.plugin_id = "p";
  unstarted.key = "unstarted";
  unstarted.ringing_since = std::nullopt;
  put(unstarted);
  plugins_->set_enabled("off", false);
  clock_->advance(2'000);

  auto ringing = alarms_.list_ringing_alarms();
  ASSERT_TRUE(ringing);
  const std::vector<RingingAlarm>& listed = ringing->alarms;
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0], (RingingAlarm{"a", "Alpha", "late", kStart, "title late", "b", kStart,
                                     kStart + 5, true, true}));
  // Equal ringing times keep the due order: next at, then plug-in id.
  EXPECT_EQ(listed[1].key, "early");
  EXPECT_EQ(listed[1].plugin_name, "Pomodoro Pal");
  EXPECT_EQ(listed[2].key, "same-time");
  EXPECT_EQ(listed[2].ringing_since, kStart + 1'000);
  EXPECT_EQ(listed[3].key, "unstarted");
  EXPECT_EQ(listed[3].ringing_since, kStart + 3'000);
  EXPECT_TRUE(ringing->unreadable.empty());
  EXPECT_EQ(get("unusable", "off").state, AlarmState::Ringing);  // still stored as ringing
}

TEST_F(AlarmServiceTest, APluginIsUsableOnlyWithEveryPartOfTheRule) {
  struct Case {
    const char* name;
    std::function<void(testing::FakeAlarmPlugins::Entry&)> change;
    bool usable;
  };
  const Case cases[] = {
      {"all parts", [](auto&) {}, true},
      {"no alarms in the manifest", [](auto& e) { e.plugin.declares_alarms = false; }, false},
      {"no grant row (ask)", [](auto& e) { e.grants.clear(); }, false},
      {"grant asked", [](auto& e) { e.grants = {{Permission::Alarms, GrantState::Ask}}; }, false},
      {"grant denied", [](auto& e) { e.grants = {{Permission::Alarms, GrantState::Denied}}; }, false},
      {"another permission granted",
       [](auto& e) { e.grants = {{Permission::Notifications, GrantState::Granted}}; }, false},
      {"turned off", [](auto& e) { e.plugin.enabled = false; }, false},
      {"blocked", [](auto& e) { e.plugin.blocked = true; }, false},
  };
  for (const Case& c : cases) {
    c.change(plugins_->add("x"));
    auto usable = alarms_.usable_alarm_plugin("x");
    ASSERT_TRUE(usable) << c.name;
    EXPECT_EQ(usable->has_value(), c.usable) << c.name;
  }
  auto missing = alarms_.usable_alarm_plugin("never-installed");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST_F(AlarmServiceTest, CancelTakesTheKeyAsGiven) {
  set(input("k"));
  EXPECT_FALSE(*alarms_.cancel_plugin_alarm("p", " k"));
  EXPECT_TRUE(*alarms_.cancel_plugin_alarm("p", "k"));
  EXPECT_FALSE(*alarms_.cancel_plugin_alarm("p", "k"));
}

// Stored times at the ends of 64 bits, and a ringing since later than now
// (the clock set back), put straight into the table as an outside edit may:
// the tick's differences and sums saturate instead of wrapping (which is
// undefined, and wrapped rang at once or on and on); a future start counts
// from now. The table runs under the sanitizers' build as well.
TEST_F(AlarmServiceTest, StoredTimesAtTheEdgesSaturateAndAFutureRingStartsNow) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* name;
    AlarmState state;
    int64_t next_at;                        // from now, unless at an edge
    std::optional<int64_t> ringing_since;   // likewise
    std::optional<int64_t> repeat_every_ms;
    AlarmState first;                       // after a tick now
    std::optional<int64_t> listed_since;    // its ringing since in the list then, from now
    AlarmState after_a_minute;              // after a tick 60 s later
    std::optional<int64_t> next_at_after;   // its next at then, when it matters
  };
  const auto at = [](int64_t from_now) { return kStart + from_now; };
  const Case cases[] = {
      {"next at the least", AlarmState::Scheduled, kMin, {}, {}, AlarmState::Missed, {}, AlarmState::Missed, {}},
      {"next at one above the least", AlarmState::Scheduled, kMin + 1, {}, {}, AlarmState::Missed, {}, AlarmState::Missed, {}},
      {"next at the most", AlarmState::Scheduled, kMax, {}, {}, AlarmState::Scheduled, {}, AlarmState::Scheduled, kMax},
      {"next at an hour back", AlarmState::Scheduled, at(-3'600'000), {}, {}, AlarmState::Ringing, 0,
       AlarmState::Missed, {}},
      {"ringing since the most", AlarmState::Ringing, at(0), kMax, {}, AlarmState::Ringing, 0, AlarmState::Missed, {}},
      {"ringing since an hour ahead", AlarmState::Ringing, at(0), at(3'600'000), {}, AlarmState::Ringing, 0,
       AlarmState::Missed, {}},
      {"ringing since the least", AlarmState::Ringing, at(0), kMin, {}, AlarmState::Missed, {}, AlarmState::Missed, {}},
      {"ringing since one above the least", AlarmState::Ringing, at(0), kMin + 1, {}, AlarmState::Missed, {},
       AlarmState::Missed, {}},
      {"repeating every most ms", AlarmState::Ringing, at(-60'000), at(-60'000), kMax, AlarmState::Scheduled, {},
       AlarmState::Scheduled, kMax},
      {"repeating every least ms", AlarmState::Ringing, at(-60'000), at(-60'000), kMin, AlarmState::Scheduled, {},
       AlarmState::Missed, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock_->set(kStart);
    PluginAlarm a;
    a.plugin_id = "p";
    a.key = "edge";
    a.at = kStart;
    a.title = "t";
    a.next_at = c.next_at;
    a.ringing_since = c.ringing_since;
    a.repeat_every_ms = c.repeat_every_ms;
    a.max_repeats = c.repeat_every_ms ? 3 : 0;
    a.state = c.state;
    a.updated_at = kStart - 1;
    put(a);

    ASSERT_TRUE(alarms_.tick_alarms());
    EXPECT_EQ(get("edge").state, c.first);
    auto listed = alarms_.list_ringing_alarms();
    ASSERT_TRUE(listed);
    if (c.listed_since) {
      ASSERT_EQ(listed->alarms.size(), 1u);
      EXPECT_EQ(listed->alarms[0].ringing_since, at(*c.listed_since));
      EXPECT_EQ(get("edge").ringing_since, at(*c.listed_since));
    } else {
      EXPECT_TRUE(listed->alarms.empty());
    }

    clock_->advance(60'000);
    ASSERT_TRUE(alarms_.tick_alarms());
    EXPECT_EQ(get("edge").state, c.after_a_minute);
    if (c.next_at_after) {
      EXPECT_EQ(get("edge").next_at, *c.next_at_after);
    }
    ASSERT_TRUE(alarms_.cancel_plugin_alarm("p", "edge"));
  }
}

// The tick and the ringing list over the plug-in store's own rows: plug-ins
// "damaged" and "healthy", each declaring and holding alarms.
class AlarmsOverPluginRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install("damaged");
    install("healthy");
  }

  // Writes the plug-in's row and its grant as an install does; over a
  // damaged row it is the reinstall that mends it.
  void install(const std::string& id) {
    plugins::InstalledPlugin p;
    p.id = id;
    p.manifest.id = id;
    p.manifest.name = "Name of " + id;
    p.manifest.version = "1.0.0";
    p.manifest.api_version = 1;
    p.manifest.permissions = {Permission::Alarms};
    p.source = plugins::PluginSource::folder("/plugins/" + id);
    p.installed_at = p.updated_at = kStart;
    ASSERT_TRUE(plugin_store_->upsert_plugin(p));
    ASSERT_TRUE(plugin_store_->set_permission_grant(id, Permission::Alarms, GrantState::Granted, kStart));
  }
  // The row's manifest loses its widget field, as an outside edit of the
  // database may leave it.
  void damage(const std::string& id) {
    db_.exec("UPDATE plugins SET manifest = json_remove(manifest, '$.widget') WHERE id = '" + id + "'");
  }
  void set_due(const std::string& plugin, const std::string& key) {
    AlarmInput in;
    in.key = key;
    in.at = clock_->now_ms();
    in.title = key;
    ASSERT_TRUE(alarms_.set_plugin_alarm(plugin, in));
  }
  AlarmState state(const std::string& plugin, const std::string& key) {
    auto got = alarm_store_->get(plugin, key);
    EXPECT_TRUE(got && *got) << plugin << "/" << key;
    return got && *got ? (*got)->state : AlarmState::Done;
  }
  AlarmTick tick() {
    auto ticked = alarms_.tick_alarms();
    EXPECT_TRUE(ticked) << ticked.error().display();
    return ticked ? std::move(ticked).value() : AlarmTick{};
  }
  RingingList ringing() {
    auto listed = alarms_.list_ringing_alarms();
    EXPECT_TRUE(listed) << listed.error().display();
    return listed ? std::move(listed).value() : RingingList{};
  }
  static std::vector<std::string> ids(const std::vector<plugins::UnreadablePlugin>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
      EXPECT_TRUE(plugins::is_unreadable_row(row.error)) << row.error.display();
      out.push_back(row.id);
    }
    return out;
  }
  static std::vector<std::string> keys(const RingingList& list) {
    std::vector<std::string> out;
    for (const RingingAlarm& a : list.alarms) out.push_back(a.plugin_id + "/" + a.key);
    return out;
  }

  BoardDb db_;
  std::shared_ptr<core::testing::ManualClock> clock_ = std::make_shared<core::testing::ManualClock>(kStart);
  std::shared_ptr<SqliteAlarmStore> alarm_store_ = std::make_shared<SqliteAlarmStore>(db_.store);
  std::shared_ptr<plugins::SqlitePluginStore> plugin_store_ =
      std::make_shared<plugins::SqlitePluginStore>(db_.store);
  AlarmService alarms_{alarm_store_, std::make_shared<PluginStoreAlarmPlugins>(plugin_store_), clock_};
};

TEST_F(AlarmsOverPluginRowsTest, ADamagedRowHoldsBackItsOwnAlarmOnlyAndIsHandedBackOnce) {
  set_due("damaged", "tea");  // due with the other, and looked at first
  set_due("healthy", "walk");
  damage("damaged");

  const AlarmTick first = tick();
  EXPECT_EQ(state("healthy", "walk"), AlarmState::Ringing);
  EXPECT_EQ(state("damaged", "tea"), AlarmState::Scheduled);
  EXPECT_EQ(keys(ringing()), std::vector<std::string>{"healthy/walk"});
  EXPECT_TRUE(first.wrote);
  EXPECT_EQ(ids(first.unreadable), std::vector<std::string>{"damaged"});
  for (const auto& row : first.unreadable) {
    EXPECT_NE(row.error.display().find("missing field `widget`"), std::string::npos) << row.error.display();
  }

  for (int second = 1; second <= 5; ++second) {
    clock_->advance(1'000);
    const AlarmTick again = tick();
    EXPECT_TRUE(again.unreadable.empty()) << "second " << second;
    EXPECT_EQ(state("damaged", "tea"), AlarmState::Scheduled) << "second " << second;
  }
  EXPECT_TRUE(ringing().unreadable.empty());

  // Mended, the row lets its waiting alarm ring at the next tick.
  install("damaged");
  clock_->advance(1'000);
  EXPECT_TRUE(tick().wrote);
  EXPECT_EQ(state("damaged", "tea"), AlarmState::Ringing);
}

TEST_F(AlarmsOverPluginRowsTest, ARowDamagedWhileItsAlarmRingsLeavesTheRestOfTheRingingList) {
  set_due("damaged", "tea");
  set_due("healthy", "walk");
  ASSERT_TRUE(tick().wrote);
  ASSERT_EQ(keys(ringing()), (std::vector<std::string>{"damaged/tea", "healthy/walk"}));

  damage("damaged");
  const RingingList listed = ringing();
  EXPECT_EQ(keys(listed), std::vector<std::string>{"healthy/walk"});
  EXPECT_EQ(ids(listed.unreadable), std::vector<std::string>{"damaged"});
  // Handed back once, whether the list or the tick meets it next.
  EXPECT_TRUE(ringing().unreadable.empty());
  set_due("damaged", "later");
  EXPECT_TRUE(tick().unreadable.empty());
  EXPECT_EQ(state("damaged", "later"), AlarmState::Scheduled);

  // A row that read in between and is damaged again is handed back again.
  install("damaged");
  EXPECT_EQ(keys(ringing()), (std::vector<std::string>{"damaged/tea", "healthy/walk"}));
  damage("damaged");
  EXPECT_EQ(ids(ringing().unreadable), std::vector<std::string>{"damaged"});
}

TEST_F(AlarmsOverPluginRowsTest, APluginTableThatCannotBeReadStillFailsTheTickAndTheList) {
  set_due("healthy", "walk");
  ASSERT_TRUE(tick().wrote);
  set_due("damaged", "tea");
  db_.exec("ALTER TABLE plugins RENAME TO plugins_away");
  auto ticked = alarms_.tick_alarms();
  ASSERT_FALSE(ticked);
  EXPECT_EQ(ticked.error().kind(), CoreError::Kind::Storage);
  EXPECT_FALSE(plugins::is_unreadable_row(ticked.error())) << ticked.error().display();
  auto listed = alarms_.list_ringing_alarms();
  ASSERT_FALSE(listed);
  EXPECT_FALSE(plugins::is_unreadable_row(listed.error())) << listed.error().display();
  EXPECT_EQ(state("damaged", "tea"), AlarmState::Scheduled);
}

// Alarm rows damaged by an outside edit (a sync or restore tool, sqlite3, a
// damaged disk) beside the due alarms of plug-ins "a", "b", "c" and "d",
// whose plug-in rows all read. The table was first declared again without
// STRICT and NOT NULL, as such a tool may leave it, so its columns take
// anything.
class DamagedAlarmRowsTest : public AlarmsOverPluginRowsTest {
 protected:
  void SetUp() override {
    for (const char* id : {"a", "b", "c", "d"}) install(id);
    const std::string path = db_.store->with(
        [](store::Connection& c) { return std::string(sqlite3_db_filename(c.handle(), "main")); });
    db::testing::loosen_table(path, "plugin_alarms");
  }
  // The alarm's columns as stored, by rowid (a damaged key is no name).
  std::string raw(int64_t rowid) {
    return db_.dump("SELECT plugin_id, key, at, title, repeats, max_repeats, next_at, ringing_since, state, "
                    "updated_at FROM plugin_alarms WHERE rowid = " + std::to_string(rowid));
  }
  int64_t rowid(const std::string& plugin, const std::string& key) {
    return db_.count("SELECT rowid FROM plugin_alarms WHERE plugin_id = '" + plugin + "' AND key = '" + key + "'");
  }
  void edit(int64_t rowid, const std::string& set) {
    db_.exec("UPDATE plugin_alarms SET " + set + " WHERE rowid = " + std::to_string(rowid));
  }
  static std::vector<std::string> ids(const std::vector<UnreadableAlarm>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
      EXPECT_EQ(row.error.kind(), CoreError::Kind::Storage) << row.error.display();
      out.push_back(row.plugin_id + "/" + row.key);
    }
    return out;
  }
};

struct Damage {
  const char* name;
  const char* damage;  // the outside edit, a SET clause
  const char* repair;  // the edit that mends it
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name << " (" << damage.damage << ")"; }

class DamagedAlarmRowTable : public DamagedAlarmRowsTest, public ::testing::WithParamInterface<Damage> {};

// Every other alarm rings, the plug-in's own other one too; the damaged one
// waits, untouched, and is handed back once for a warning; once mended it
// rings at the next tick; damaged again while it rings, it is handed back
// again and left out of the ringing list.
TEST_P(DamagedAlarmRowTable, TheOthersRingTheDamagedOneWaitsAndRingsOnceMended) {
  const Damage& damage = GetParam();
  set_due("d", "hurt");  // due first, so it is looked at first
  clock_->advance(1'000);
  for (const char* plugin : {"a", "b", "c", "d"}) set_due(plugin, "fine");
  const int64_t hurt = rowid("d", "hurt");
  edit(hurt, damage.damage);
  const std::string damaged = raw(hurt);

  const AlarmTick first = tick();
  EXPECT_TRUE(first.wrote);
  for (const char* plugin : {"a", "b", "c", "d"}) EXPECT_EQ(state(plugin, "fine"), AlarmState::Ringing) << plugin;
  EXPECT_EQ(raw(hurt), damaged);
  const RingingList listed = ringing();
  EXPECT_EQ(keys(listed), (std::vector<std::string>{"a/fine", "b/fine", "c/fine", "d/fine"}));
  ASSERT_EQ(first.unreadable_alarms.size(), 1u);
  EXPECT_EQ(first.unreadable_alarms[0].plugin_id, "d");
  EXPECT_EQ(first.unreadable_alarms[0].error.kind(), CoreError::Kind::Storage);
  EXPECT_TRUE(listed.unreadable_alarms.empty());  // handed back by the tick already

  for (int second = 1; second <= 5; ++second) {
    clock_->advance(1'000);
    EXPECT_TRUE(tick().unreadable_alarms.empty()) << "second " << second;
    EXPECT_EQ(raw(hurt), damaged) << "second " << second;
  }

  edit(hurt, damage.repair);
  clock_->advance(1'000);
  EXPECT_TRUE(tick().wrote);
  EXPECT_EQ(state("d", "hurt"), AlarmState::Ringing);
  EXPECT_EQ(keys(ringing()), (std::vector<std::string>{"a/fine", "b/fine", "c/fine", "d/fine", "d/hurt"}));

  edit(rowid("d", "hurt"), damage.damage);  // written by the tick: a row of its own
  const RingingList again = ringing();
  EXPECT_EQ(keys(again), (std::vector<std::string>{"a/fine", "b/fine", "c/fine", "d/fine"}));
  EXPECT_EQ(again.unreadable_alarms.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayAColumnCanBeWrong, DamagedAlarmRowTable,
    ::testing::Values(Damage{"RepeatsNegative", "repeats = -1", "repeats = 0"},
                      Damage{"MaxRepeatsPast32Bits", "max_repeats = 4294967296", "max_repeats = 0"},
                      Damage{"RepeatsFarPast32Bits", "repeats = 9223372036854775807", "repeats = 0"},
                      Damage{"TitleNull", "title = NULL", "title = 'hurt'"},
                      Damage{"AtNull", "at = NULL", "at = next_at"},
                      Damage{"KeyNull", "key = NULL", "key = 'hurt'"},
                      Damage{"AtText", "at = 'soon'", "at = next_at"},
                      Damage{"TitleBlob", "title = x'6869'", "title = 'hurt'"},
                      Damage{"RepeatEveryReal", "repeat_every_ms = 1.5", "repeat_every_ms = NULL"},
                      Damage{"RingingSinceText", "ringing_since = 'x'", "ringing_since = NULL"},
                      Damage{"FullScreenBlob", "full_screen = x'01'", "full_screen = 0"},
                      Damage{"StateCapital", "state = 'Scheduled'", "state = 'scheduled'"},
                      Damage{"StateUnknown", "state = 'bogus'", "state = 'scheduled'"},
                      Damage{"StateNull", "state = NULL", "state = 'scheduled'"},
                      Damage{"StateBlob", "state = x'7363686564756c6564'", "state = 'scheduled'"},
                      Damage{"NextAtNull", "next_at = NULL", "next_at = at"},
                      Damage{"NextAtText", "next_at = 'soon'", "next_at = at"},
                      Damage{"NextAtBlob", "next_at = x'01'", "next_at = at"},
                      Damage{"NextAtReal", "next_at = 1.5", "next_at = at"}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

// A row damaged while it rings leaves the ringing list and keeps ringing
// in the store, untouched; mended before its minute is over it is listed
// again, and the tick ends its ring at the minute as any other's.
TEST_F(DamagedAlarmRowsTest, ARowDamagedWhileItRingsLeavesTheListUntilMended) {
  set_due("d", "hurt");
  set_due("a", "fine");
  ASSERT_TRUE(tick().wrote);
  const int64_t hurt = rowid("d", "hurt");
  edit(hurt, "repeats = -1");
  const std::string damaged = raw(hurt);

  clock_->advance(10'000);
  const RingingList listed = ringing();
  EXPECT_EQ(keys(listed), std::vector<std::string>{"a/fine"});
  EXPECT_EQ(ids(listed.unreadable_alarms), std::vector<std::string>{"d/hurt"});
  EXPECT_TRUE(tick().unreadable_alarms.empty());  // the list told it already
  EXPECT_EQ(raw(hurt), damaged);

  clock_->advance(10'000);
  edit(hurt, "repeats = 0");
  EXPECT_EQ(keys(ringing()), (std::vector<std::string>{"a/fine", "d/hurt"}));
  clock_->advance(40'000);
  EXPECT_TRUE(tick().wrote);
  EXPECT_EQ(state("d", "hurt"), AlarmState::Missed);
  EXPECT_EQ(state("a", "fine"), AlarmState::Missed);
}

// A seeded random run of alarms set, rows damaged in any of the ways above
// and mended, and the clock moved on, with a tick after each step. After
// every tick: no alarm row that reads is left due and not ringing, nor
// ringing past its minute (so no damaged row held another back); every
// damaged row is as it was; and a damaged row is handed back once while it
// stays damaged, at the first tick that finds it due.
TEST_F(DamagedAlarmRowsTest, OneDamagedRowNeverKeepsAnotherFromRingingAndAMendedOneRings) {
  const char* given = std::getenv("TOBRI_ALARM_SEED");
  const unsigned seed = given != nullptr ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  std::cout << "TOBRI_ALARM_SEED=" << seed << std::endl;
  SCOPED_TRACE("TOBRI_ALARM_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  const auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  const Damage damages[] = {{"", "repeats = -1", "repeats = 0"},
                            {"", "max_repeats = 4294967296", "max_repeats = 0"},
                            {"", "title = NULL", "title = 'mended'"},
                            {"", "at = 'soon'", "at = next_at"},
                            {"", "ringing_since = 'x'", "ringing_since = NULL"},
                            {"", "completable = 2.5", "completable = 0"}};
  const char* plugins[] = {"a", "b", "c", "d"};

  struct Hurt {
    std::string raw;     // the row as damaged
    std::string repair;  // its mend
    std::string plugin;
    int handed = 0;      // times handed back since the damage
    bool met = false;    // a tick found it due since the damage
  };
  std::map<int64_t, Hurt> hurt;  // by rowid
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int what = pick(0, 9);
    const std::string plugin = plugins[pick(0, 3)];
    const std::string key = "k" + std::to_string(pick(0, 2));
    const int64_t row = db_.count("SELECT COALESCE((SELECT rowid FROM plugin_alarms WHERE plugin_id = '" + plugin +
                                  "' AND key = '" + key + "'), 0)");
    // A plug-in with a damaged row cannot set alarms (setting reads all its
    // rows, and that list fails whole); its other alarms are checked below.
    const bool plugin_hurt = std::any_of(hurt.begin(), hurt.end(), [&](const auto& h) { return h.second.plugin == plugin; });
    if (what <= 2 && !plugin_hurt) {
      AlarmInput in;
      in.key = key;
      in.at = clock_->now_ms() + pick(0, 3) * 1'000;
      in.title = key;
      if (pick(0, 1) == 1) in.repeat_every_minutes = 1;
      ASSERT_TRUE(alarms_.set_plugin_alarm(plugin, in));
    } else if (what <= 4 && row != 0 && !hurt.count(row)) {
      const Damage& d = damages[pick(0, 5)];
      edit(row, d.damage);
      hurt[row] = Hurt{raw(row), d.repair, plugin};
    } else if (what <= 6 && !hurt.empty()) {
      auto mended = std::next(hurt.begin(), pick(0, static_cast<int>(hurt.size()) - 1));
      edit(mended->first, mended->second.repair);
      hurt.erase(mended);
    } else {
      clock_->advance(pick(0, 90) * 1'000);
    }

    const int64_t now = clock_->now_ms();
    const AlarmTick ticked = tick();
    for (const UnreadableAlarm& row_back : ticked.unreadable_alarms) {
      const int64_t id = db_.count("SELECT rowid FROM plugin_alarms WHERE plugin_id = '" + row_back.plugin_id +
                                   "' AND key = '" + row_back.key + "'");
      ASSERT_TRUE(hurt.count(id)) << row_back.plugin_id << "/" << row_back.key << " was handed back unhurt";
      ++hurt[id].handed;
    }
    for (auto& [id, h] : hurt) {
      EXPECT_EQ(raw(id), h.raw) << "a damaged row was changed";
      // Damaged, a row keeps its state and next at: due is as stored.
      if (db_.count("SELECT state = 'ringing' OR (state = 'scheduled' AND next_at <= " + std::to_string(now) +
                    ") FROM plugin_alarms WHERE rowid = " + std::to_string(id)) != 0) {
        h.met = true;
      }
      EXPECT_EQ(h.handed, h.met ? 1 : 0) << "rowid " << id;
    }
    const std::string left = db_.dump(
        "SELECT rowid, plugin_id, key, state, next_at, ringing_since FROM plugin_alarms WHERE "
        "(state = 'scheduled' AND next_at <= " + std::to_string(now) + " AND " + std::to_string(now) +
        " - next_at <= 3600000) OR (state = 'ringing' AND (ringing_since IS NULL OR " + std::to_string(now) +
        " - ringing_since >= 60000))");
    std::string healthy_left;
    for (const std::string& line : [&] {
           std::vector<std::string> lines;
           std::string::size_type from = 0;
           for (auto at = left.find('\n'); at != std::string::npos; from = at + 1, at = left.find('\n', from)) {
             lines.push_back(left.substr(from, at - from));
           }
           return lines;
         }()) {
      if (!hurt.count(std::stoll(line.substr(0, line.find('|'))))) healthy_left += line + "\n";
    }
    EXPECT_EQ(healthy_left, "") << "alarms held back";
    if (::testing::Test::HasFailure()) return;  // the seed and the step are in the failure
  }
}

}  // namespace
}  // namespace tobri::core::alarms
