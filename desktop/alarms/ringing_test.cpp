// The ringing state on a built application (headless backend, real database,
// test clock): the flags, the pages' event, the once-per-ring announcement,
// the overlay over the panel's monitor and its closing, and the driver's
// turns with the repeated ring sound.
#include "desktop/alarms/ringing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/db/testing/fixture.h"
#include "core/plugins/manifest_json.h"
#include "desktop/alarms/alarms.h"
#include "desktop/alarms/driver.h"
#include "desktop/alarms/overlay.h"
#include "desktop/alarms/ring_sound.h"
#include "framework/headless/headless_backend.h"
#include "framework/log.h"
#include "framework/testing/log_capture.h"
#include "framework/testing/test_env.h"

namespace tobri::desktop {
namespace {

using core::alarms::AlarmInput;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int64_t kStart = 1'700'000'000'000;

// The core's clock: the test clock, counting its reads. A tick reads it once.
class CountingClock final : public core::Clock {
 public:
  explicit CountingClock(std::shared_ptr<const fw::TestTime> time) : time_(std::move(time)) {}
  int64_t now_ms() const override {
    ++reads;
    return time_->now_ms();
  }
  mutable std::atomic<int> reads{0};

 private:
  std::shared_ptr<const fw::TestTime> time_;
};

fw::Monitor monitor(const char* id, int32_t x, uint32_t width, uint32_t height, bool primary) {
  fw::Monitor m;
  m.id = id;
  m.name = id;
  m.bounds = {x, 0, width, height};
  m.work_area = {x, 40, width, height - 40};
  m.primary = primary;
  return m;
}

class RingingTest : public ::testing::Test {
 protected:
  void SetUp() override { build(env_.dir() / "data"); }

  // The app, and its core on the database in `data` with plug-in pal
  // granted its alarms.
  void build(const std::filesystem::path& data) {
    core_.reset();
    app_.reset();
    fw::headless::HeadlessOptions options;
    options.monitors = {monitor("left", 0, 1920, 1080, true), monitor("right", 1920, 2560, 1440, false)};
    fw::Builder builder(fw::make_headless_backend(options));
    builder.time_source(time_);
    auto built = std::move(builder).build(fw::testing::TestEnv::config());
    ASSERT_TRUE(built) << built.error().message;
    app_ = std::move(built).value();
    std::filesystem::create_directories(data);
    auto opened = core::open_core(data, clock_);
    ASSERT_TRUE(opened) << opened.error().debug();
    core_ = opened->core;
    app().listen(kAlarmsChangedEvent, [this](const fw::Json& payload) {
      EXPECT_TRUE(payload.is_null());
      ++events_;
    });

    core::plugins::Manifest m;
    m.id = "pal";
    m.name = "Pal";
    m.version = "1.0.0";
    m.api_version = 1;
    m.permissions = {core::plugins::Permission::Alarms};
    sql("INSERT INTO plugins (id, manifest, source, enabled, installed_at, updated_at) VALUES ('pal', '" +
        core::plugins::write_manifest(m) + "', '{\"kind\":\"folder\",\"path\":\"/p\"}', 1, 1, 1)");
    sql("INSERT INTO plugin_grants (plugin_id, permission, state, updated_at) VALUES ('pal', 'alarms', 'granted', 1)");
  }

  fw::AppHandle app() const { return app_->handle(); }
  // Runs the app's loop on this thread and `client` on another; the app
  // exits when the client is done.
  void run(const std::function<void()>& client) {
    std::jthread worker;
    app_->run([&](const fw::AppHandle& handle, const fw::RunEvent& event) {
      if (event.kind != fw::RunEvent::Kind::Ready) return;
      worker = std::jthread([&client, handle] {
        client();
        (void)handle.run_on_main([handle] { handle.exit(0); });
      });
    });
  }
  void sql(const std::string& statement) {
    core_->store->with([&](core::store::Connection& c) { core::db::testing::exec(c, statement); });
  }
  std::string sql_value(const std::string& query) {
    return core_->store->with([&](core::store::Connection& c) { return core::db::testing::dump(c, query); });
  }
  // An alarm due now, rung by a tick.
  void ring(const std::string& key, bool full_screen) {
    AlarmInput in;
    in.key = key;
    in.at = time_->now_ms();
    in.title = key;
    in.full_screen = full_screen;
    ASSERT_TRUE(core_->alarms.set_plugin_alarm("pal", in));
    ASSERT_TRUE(core_->alarms.tick_alarms()->wrote);
  }
  // The full-screen alarm "full", due a second after the start.
  void set_stand_up() {
    AlarmInput in;
    in.key = "full";
    in.at = kStart + 1'000;
    in.title = "Stand up";
    in.full_screen = true;
    ASSERT_TRUE(core_->alarms.set_plugin_alarm("pal", in));
  }
  core::plugins::PluginStore& plugins() const { return core_->plugins.store(); }
  std::string state(const std::string& key) {
    return sql_value("SELECT state FROM plugin_alarms WHERE key = '" + key + "'");
  }
  void dismiss(const std::string& key) { ASSERT_TRUE(core_->alarms.complete_plugin_alarm("pal", key, false)); }
  void sync() { sync_ringing_alarms(app(), core_, [this] { ++rings_; }); }
  RingingState& ringing() const { return *ringing_state(app()); }
  std::optional<fw::WindowState> overlay() const {
    auto window = app().window(kAlarmOverlayLabel);
    if (!window) return std::nullopt;
    auto state = window->state();
    return state ? std::optional<fw::WindowState>(*state) : std::nullopt;
  }
  void open_main_on_right() {
    fw::WindowOptions o;
    o.label = "main";
    o.url = "index.html";
    o.x = 2500;
    o.y = 100;
    o.width = 380;
    o.height = 600;
    ASSERT_TRUE(app().create_window(o));
  }

  fw::testing::TestEnv env_;
  std::shared_ptr<fw::TestTime> time_ = std::make_shared<fw::TestTime>(kStart);
  std::shared_ptr<CountingClock> clock_ = std::make_shared<CountingClock>(time_);
  std::unique_ptr<fw::App> app_;
  std::shared_ptr<core::Core> core_;
  std::atomic<int> events_{0};
  std::atomic<int> rings_{0};
};

TEST_F(RingingTest, APanelAlarmSetsThePanelFlagAndIsAnnouncedOncePerRing) {
  ring("a", false);
  sync();
  EXPECT_TRUE(ringing().alarm_ringing_in_panel);
  EXPECT_FALSE(ringing().full_screen_alarm_ringing);
  EXPECT_EQ(ringing().last_ring_announced_at, kStart);
  EXPECT_EQ(events_.load(), 1);
  EXPECT_EQ(rings_.load(), 1);
  EXPECT_FALSE(overlay());

  sync();  // nothing new rings: the event again, no sound
  EXPECT_EQ(events_.load(), 2);
  EXPECT_EQ(rings_.load(), 1);

  // Two alarms beginning in the same tick make one sound; a later one another.
  time_->advance(seconds(1));
  AlarmInput in;
  in.at = time_->now_ms();
  in.title = "t";
  in.key = "b";
  ASSERT_TRUE(core_->alarms.set_plugin_alarm("pal", in));
  in.key = "c";
  ASSERT_TRUE(core_->alarms.set_plugin_alarm("pal", in));
  ASSERT_TRUE(core_->alarms.tick_alarms()->wrote);
  sync();
  EXPECT_EQ(rings_.load(), 2);
  time_->advance(seconds(1));
  ring("d", false);
  sync();
  EXPECT_EQ(rings_.load(), 3);

  for (const char* key : {"a", "b", "c", "d"}) dismiss(key);
  sync();
  EXPECT_FALSE(ringing().alarm_ringing_in_panel);
  EXPECT_EQ(ringing().last_ring_announced_at, kStart + 2'000);  // never lowered
  EXPECT_EQ(rings_.load(), 3);
}

TEST_F(RingingTest, EachAppOfTheProcessHasItsOwnRingingState) {
  ring("a", false);
  sync();
  EXPECT_EQ(rings_.load(), 1);
  // The next app of this process, on a database of its own where an alarm
  // began at the same instant, announces it too.
  build(env_.dir() / "data-2");
  ring("a", false);
  sync();
  EXPECT_EQ(rings_.load(), 2);
  EXPECT_TRUE(ringing().alarm_ringing_in_panel);
}

TEST_F(RingingTest, AFullScreenAlarmOpensTheOverlayOverTheWholeMonitorOfThePanel) {
  open_main_on_right();
  ring("panel", false);
  ring("full", true);
  sync();
  EXPECT_TRUE(ringing().full_screen_alarm_ringing);
  EXPECT_TRUE(ringing().alarm_ringing_in_panel);
  EXPECT_EQ(rings_.load(), 0) << "the thread's repeated sound covers the panel alarm";

  auto o = overlay();
  ASSERT_TRUE(o);
  EXPECT_EQ(o->url.substr(o->url.size() - 18), "alarm-overlay.html");
  EXPECT_EQ(o->title, "Alarm");
  EXPECT_EQ(o->position.x, 1920);
  EXPECT_EQ(o->position.y, 0);
  EXPECT_EQ(o->size.width, 2560u);
  EXPECT_EQ(o->size.height, 1440u);  // the whole monitor, not its work area
  EXPECT_TRUE(o->visible);
  EXPECT_TRUE(o->transparent);
  EXPECT_FALSE(o->decorations);
  EXPECT_TRUE(o->always_on_top);
  EXPECT_FALSE(o->resizable);
  EXPECT_FALSE(o->shadow);

  // A later sync keeps the one overlay; the last full-screen alarm's end closes it.
  sync();
  EXPECT_TRUE(overlay());
  dismiss("full");
  sync();
  EXPECT_FALSE(overlay());
  EXPECT_FALSE(ringing().full_screen_alarm_ringing);
  EXPECT_TRUE(app().window("main"));
}

TEST_F(RingingTest, WithoutThePanelWindowNoOverlayOpensAndTheSyncSaysWhy) {
  fw::testing::LogCapture log;
  ring("full", true);
  sync();
  EXPECT_FALSE(overlay());
  EXPECT_TRUE(ringing().full_screen_alarm_ringing);
  EXPECT_TRUE(log.has("tobri_desktop_lib::shell::alarm_overlay", "WARN", "alarm overlay: no monitor for the tobri"))
      << log.text();

  // Once the panel's window exists (the shell's set-up comes after the alarm
  // thread's start), the overlay opens over its monitor.
  open_main_on_right();
  open_alarm_overlay_if_ringing(app());
  auto o = overlay();
  ASSERT_TRUE(o);
  EXPECT_EQ(o->position.x, 1920);
  EXPECT_EQ(o->size.width, 2560u);
  EXPECT_TRUE(o->visible);

  // Without a full-screen alarm ringing it opens none.
  dismiss("full");
  sync();
  ASSERT_FALSE(overlay());
  open_alarm_overlay_if_ringing(app());
  EXPECT_FALSE(overlay());
}

TEST_F(RingingTest, AnUnreadableRingingListChangesNothing) {
  open_main_on_right();
  ring("full", true);
  sync();
  ASSERT_TRUE(overlay());
  sql("ALTER TABLE plugin_alarms RENAME TO plugin_alarms_away");  // the select fails
  sync();
  EXPECT_TRUE(ringing().full_screen_alarm_ringing);
  EXPECT_EQ(events_.load(), 1);
  EXPECT_TRUE(overlay());
}

TEST_F(RingingTest, TheDriverRingsAndRepeatsTheSoundUntilTheRingTimesOut) {
  open_main_on_right();
  set_stand_up();
  fw::AppHandle handle = app();
  const fw::TimedTask turns = start_alarm_driver(handle, core_, [this] { ++rings_; });

  run([&] {
    time_->advance(milliseconds(0));  // the first sync, at once
    EXPECT_EQ(events_.load(), 1);
    time_->advance(milliseconds(999));
    EXPECT_FALSE(overlay());
    EXPECT_EQ(rings_.load(), 0);
    time_->advance(milliseconds(1));  // the first turn rings, publishes and sounds
    EXPECT_TRUE(overlay());
    EXPECT_TRUE(ringing().full_screen_alarm_ringing);
    EXPECT_EQ(events_.load(), 2);
    EXPECT_EQ(rings_.load(), 1);
    time_->advance(seconds(3));
    EXPECT_EQ(rings_.load(), 1);
    EXPECT_EQ(events_.load(), 2) << "turns that change nothing publish nothing";
    time_->advance(seconds(1));  // 4 s after the last
    EXPECT_EQ(rings_.load(), 2);

    // Every 4 s until the ring times out 60 s after it began: missed, the
    // overlay closed, and quiet.
    time_->advance(seconds(55));
    EXPECT_EQ(rings_.load(), 15);
    EXPECT_TRUE(overlay());
    time_->advance(seconds(1));
    EXPECT_FALSE(overlay());
    EXPECT_FALSE(ringing().full_screen_alarm_ringing);
    EXPECT_EQ(events_.load(), 3);
    time_->advance(seconds(10));
    EXPECT_EQ(rings_.load(), 15);
    EXPECT_EQ(sql_value("SELECT state FROM plugin_alarms WHERE key = 'full'"), "missed\n");
  });
  EXPECT_TRUE(turns.active());
}

TEST_F(RingingTest, TheDriverTurnsWhileAnAlarmWaitsSleepsWhileNoneDoesAndEachChangeWakesIt) {
  fw::AppHandle handle = app();
  const fw::TimedTask turns = start_alarm_driver(handle, core_, [this] { ++rings_; });
  run([&] {
    time_->advance(seconds(1));  // the first sync and the first turn
    EXPECT_EQ(time_->armed(), 0U) << "no alarm: nothing waits";
    time_->advance(hours(1));
    EXPECT_EQ(time_->armed(), 0U);
    EXPECT_EQ(events_.load(), 1);

    // Set for T (2 h on): it rings at T and not before, the driver turning
    // every second meanwhile.
    AlarmInput in;
    in.key = "later";
    in.at = time_->now_ms() + 7'200'000;
    in.title = "Later";
    ASSERT_TRUE(core_->alarms.set_plugin_alarm("pal", in));
    const int reads = clock_->reads.load();
    time_->advance(milliseconds(7'199'999));
    EXPECT_GE(clock_->reads.load() - reads, 7'199);
    EXPECT_EQ(state("later"), "scheduled\n");
    EXPECT_EQ(events_.load(), 1);
    time_->advance(milliseconds(1));
    EXPECT_EQ(state("later"), "ringing\n");
    EXPECT_EQ(events_.load(), 2);

    // A snooze moves it: it rings again 5 minutes on, not before.
    ASSERT_TRUE(core_->alarms.snooze_plugin_alarm("pal", "later", 5));
    time_->advance(milliseconds(299'999));
    EXPECT_EQ(state("later"), "scheduled\n");
    time_->advance(milliseconds(1));
    EXPECT_EQ(state("later"), "ringing\n");

    // An alarm set earlier than the one waited for re-arms the wait: it
    // rings at its own time. After the 60 s of ringing, and a cancel, the
    // driver sleeps again.
    in.key = "sooner";
    in.at = time_->now_ms() + 10'000;
    ASSERT_TRUE(core_->alarms.set_plugin_alarm("pal", in));
    time_->advance(milliseconds(9'999));
    EXPECT_EQ(state("sooner"), "scheduled\n");
    time_->advance(milliseconds(1));
    EXPECT_EQ(state("sooner"), "ringing\n");
    time_->advance(seconds(60));
    EXPECT_EQ(state("later") + state("sooner"), "missed\nmissed\n");
    in.key = "gone";
    in.at = time_->now_ms() + 60'000;
    ASSERT_TRUE(core_->alarms.set_plugin_alarm("pal", in));
    ASSERT_TRUE(*core_->alarms.cancel_plugin_alarm("pal", "gone"));
    time_->advance(seconds(31));
    EXPECT_EQ(time_->armed(), 0U);
  });
  EXPECT_TRUE(turns.active());
}

// What holds an alarm back (its plug-in not usable for alarms) and what lets
// it go, each a write of the plug-in store.
struct HoldBack {
  const char* what;
  std::function<void(core::plugins::PluginStore&, int64_t)> hold;
  std::function<void(core::plugins::PluginStore&, int64_t)> release;
};

// The stored record of pal, its manifest's permissions replaced.
void update_pal(core::plugins::PluginStore& store, std::vector<core::plugins::Permission> permissions,
                int64_t now) {
  auto record = store.get_plugin("pal");
  ASSERT_TRUE(record && *record);
  (*record)->manifest.permissions = std::move(permissions);
  (*record)->updated_at = now;
  ASSERT_TRUE(store.upsert_plugin(**record));
}

const HoldBack kHoldBacks[] = {
    {"turned off", [](auto& s, int64_t now) { ASSERT_TRUE(*s.set_enabled("pal", false, now)); },
     [](auto& s, int64_t now) { ASSERT_TRUE(*s.set_enabled("pal", true, now)); }},
    {"alarms denied",
     [](auto& s, int64_t now) {
       ASSERT_TRUE(s.set_permission_grant("pal", core::plugins::Permission::Alarms,
                                          core::plugins::GrantState::Denied, now));
     },
     [](auto& s, int64_t now) {
       ASSERT_TRUE(s.set_permission_grant("pal", core::plugins::Permission::Alarms,
                                          core::plugins::GrantState::Granted, now));
     }},
    {"blocked", [](auto& s, int64_t now) { ASSERT_TRUE(*s.set_blocked("pal", "unsafe", now)); },
     [](auto& s, int64_t now) {
       ASSERT_TRUE(*s.set_blocked("pal", std::nullopt, now));
       ASSERT_TRUE(*s.set_enabled("pal", true, now));
     }},
    {"updated without alarms", [](auto& s, int64_t now) { update_pal(s, {}, now); },
     [](auto& s, int64_t now) { update_pal(s, {core::plugins::Permission::Alarms}, now); }},
};

TEST_F(RingingTest, AHeldBackAlarmWaitsForItsPluginAndRingsWhenItBecomesUsable) {
  int n = 0;
  for (const HoldBack& c : kHoldBacks) {
    SCOPED_TRACE(c.what);
    build(env_.dir() / ("held-" + std::to_string(n++)));
    AlarmInput in;
    in.key = "held";
    in.at = time_->now_ms() + 10'000;
    in.title = "Held";
    ASSERT_TRUE(core_->alarms.set_plugin_alarm("pal", in));
    fw::AppHandle handle = app();
    rings_ = 0;
    const fw::TimedTask turns = start_alarm_driver(handle, core_, [this] { ++rings_; });
    run([&] {
      time_->advance(seconds(1));  // the first sync and the first turn
      c.hold(plugins(), time_->now_ms());
      time_->advance(seconds(9));  // due, and held back
      EXPECT_EQ(state("held"), "scheduled\n");
      const int reads = clock_->reads.load();
      time_->advance(seconds(29));
      EXPECT_EQ(clock_->reads.load(), reads) << "no turn while the alarm is held back";
      EXPECT_EQ(state("held"), "scheduled\n");

      // Usable again: it rings on the turn that follows, 29 s late.
      c.release(plugins(), time_->now_ms());
      time_->advance(milliseconds(0));
      EXPECT_EQ(state("held"), "ringing\n");
      EXPECT_TRUE(ringing().alarm_ringing_in_panel);
      EXPECT_EQ(rings_.load(), 1);
      EXPECT_EQ(sql_value("SELECT ringing_since - next_at FROM plugin_alarms"), "29000\n");
    });
    EXPECT_TRUE(turns.active());
  }
}

TEST_F(RingingTest, TurningAPluginOffOrOnPublishesItsRingingAlarmOnTheNextTurn) {
  open_main_on_right();
  set_stand_up();
  fw::AppHandle handle = app();
  const fw::TimedTask turns = start_alarm_driver(handle, core_, [this] { ++rings_; });
  run([&] {
    time_->advance(seconds(1));
    ASSERT_TRUE(overlay());
    EXPECT_EQ(rings_.load(), 1);
    EXPECT_EQ(events_.load(), 2);

    // Off: the overlay goes and the sound stops, though the alarm stays
    // ringing in the store.
    ASSERT_TRUE(*plugins().set_enabled("pal", false, time_->now_ms()));
    time_->advance(milliseconds(999));
    EXPECT_TRUE(overlay()) << "a turn has just run";
    time_->advance(milliseconds(1));
    EXPECT_FALSE(overlay());
    EXPECT_FALSE(ringing().full_screen_alarm_ringing);
    EXPECT_EQ(events_.load(), 3);
    time_->advance(seconds(8));
    EXPECT_EQ(rings_.load(), 1);
    EXPECT_EQ(state("full"), "ringing\n");

    // On again within its minute: it shows and sounds again.
    ASSERT_TRUE(*plugins().set_enabled("pal", true, time_->now_ms()));
    time_->advance(seconds(1));
    EXPECT_TRUE(overlay());
    EXPECT_TRUE(ringing().full_screen_alarm_ringing);
    EXPECT_EQ(events_.load(), 4);
    EXPECT_EQ(rings_.load(), 2);
  });
  EXPECT_TRUE(turns.active());
}

TEST_F(RingingTest, APluginTurnedOnAndOffInAHurryIsPublishedAndRungAtMostOnceATurn) {
  open_main_on_right();
  set_stand_up();
  fw::AppHandle handle = app();
  const fw::TimedTask turns = start_alarm_driver(handle, core_, [this] { ++rings_; });
  run([&] {
    time_->advance(seconds(1));  // it rings: the overlay, the sound, the second event
    ASSERT_TRUE(overlay());
    ASSERT_EQ(rings_.load(), 1);
    const int events = events_.load();

    // For three seconds the plug-in is turned off or on every 5 ms, each
    // change waking the driver at once; 199 changes a second, so it is off
    // at the turns at 2 s and 4 s and on at the turn at 3 s.
    bool enabled = true;
    for (int second = 0; second < 3; ++second) {
      for (int change = 0; change < 199; ++change) {
        enabled = !enabled;
        ASSERT_TRUE(*plugins().set_enabled("pal", enabled, time_->now_ms()));
        time_->advance(milliseconds(5));
      }
      time_->advance(milliseconds(5));
    }
    EXPECT_EQ(events_.load() - events, 3) << "one publication a turn";
    EXPECT_EQ(rings_.load(), 2) << "the sound starts again only on the turn at 3 s";
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(overlay());
    EXPECT_FALSE(ringing().full_screen_alarm_ringing);
    EXPECT_EQ(state("full"), "ringing\n");
  });
  EXPECT_TRUE(turns.active());
}

// What keeps the tick failing: an edit that makes it fail, and its mend.
struct TickFailure {
  const char* name;
  const char* fail;
  const char* mend;
};

void PrintTo(const TickFailure& failure, std::ostream* out) { *out << failure.name; }

class FailingTickTest : public RingingTest, public ::testing::WithParamInterface<TickFailure> {};

// Ten minutes of a tick that fails every second write a line a minute (with
// the count), so the log keeps the lines of the start; the tick that works
// again says so once, and the waiting alarm rings.
TEST_P(FailingTickTest, TenMinutesOfAFailingTickKeepTheStartUpLinesInTheLog) {
  fw::testing::LogCapture log(40'000);  // the app's log: started anew when full
  log::info("tobri_desktop_lib", "opening database at {}", (env_.dir() / "data").string());
  log::info("tobri_desktop_lib::shell", "tobri window placed on monitor left");
  AlarmInput in;
  in.key = "walk";
  in.at = kStart + 1'000;
  in.title = "Walk";
  ASSERT_TRUE(core_->alarms.set_plugin_alarm("pal", in));
  sql(GetParam().fail);
  fw::AppHandle handle = app();
  const fw::TimedTask turns = start_alarm_driver(handle, core_, [this] { ++rings_; });
  run([&] {
    for (int second = 0; second < 600; ++second) time_->advance(seconds(1));
    EXPECT_EQ(log.count("[ERROR] alarm tick failed: "), 10u) << log.text();
    EXPECT_EQ(log.count("(60 failures since the last such line)"), 9u) << log.text();
    EXPECT_EQ(log.count("opening database at "), 1u) << "the start-up lines stay";
    EXPECT_EQ(log.count("tobri window placed on monitor left"), 1u);

    sql(GetParam().mend);
    time_->advance(seconds(1));
    EXPECT_EQ(log.count("[INFO] alarm tick works again after 600 failures"), 1u) << log.text();
    EXPECT_EQ(state("walk"), "ringing\n");
    time_->advance(seconds(5));
    EXPECT_EQ(log.count("alarm tick"), 11u);
  });
  EXPECT_TRUE(turns.active());
}

INSTANTIATE_TEST_SUITE_P(
    EachWayItFails, FailingTickTest,
    ::testing::Values(TickFailure{"the table cannot be read", "ALTER TABLE plugin_alarms RENAME TO plugin_alarms_away",
                                  "ALTER TABLE plugin_alarms_away RENAME TO plugin_alarms"},
                      TickFailure{"no alarm can be written, as on a full disk",
                                  "CREATE TRIGGER full_disk BEFORE INSERT ON plugin_alarms "
                                  "BEGIN SELECT RAISE(FAIL, 'database or disk is full'); END",
                                  "DROP TRIGGER full_disk"}),
    [](const ::testing::TestParamInfo<TickFailure>& info) {
      return std::string(info.index == 0 ? "UnreadableTable" : "FullDisk");
    });

// A damaged alarm row is left out with one warning, whichever of the
// driver's tick and the sync meets it first; the others ring.
TEST_F(RingingTest, TheDriverWarnsOnceOfADamagedAlarmRowAndTheOthersRing) {
  fw::testing::LogCapture log;
  AlarmInput in;
  in.at = kStart + 1'000;
  in.title = "t";
  for (const char* key : {"a", "b"}) {
    in.key = key;
    ASSERT_TRUE(core_->alarms.set_plugin_alarm("pal", in));
  }
  sql("UPDATE plugin_alarms SET repeats = -1 WHERE key = 'a'");
  fw::AppHandle handle = app();
  const fw::TimedTask turns = start_alarm_driver(handle, core_, [this] { ++rings_; });
  run([&] {
    for (int second = 0; second < 30; ++second) time_->advance(seconds(1));
    EXPECT_EQ(state("b"), "ringing\n");
    EXPECT_EQ(state("a"), "scheduled\n");
    EXPECT_EQ(log.count("left out alarm a of plugin pal: "), 1u) << log.text();
    EXPECT_EQ(log.count("alarm tick failed"), 0u) << log.text();

    sql("UPDATE plugin_alarms SET repeats = 0 WHERE key = 'a'");
    time_->advance(seconds(30));  // nothing wakes the driver for an outside edit: its recheck
    EXPECT_EQ(state("a"), "ringing\n");
  });
  EXPECT_TRUE(turns.active());
}

TEST_F(RingingTest, TheDriverPlansPastAHeldBackAlarm) {
  AlarmInput in;
  in.title = "t";
  in.key = "held";
  in.at = kStart;
  ASSERT_TRUE(core_->alarms.set_plugin_alarm("pal", in));
  in.key = "later";
  in.at = kStart + 5'000;
  ASSERT_TRUE(core_->alarms.set_plugin_alarm("pal", in));
  ASSERT_TRUE(*plugins().set_enabled("pal", false, kStart));
  AlarmDriver driver(app(), core_, [this] { ++rings_; });
  const fw::Instant now = time_->monotonic();
  // How long from now the driver plans its next turn, in ms.
  auto planned = [&] {
    const auto at = driver.plan(now);
    return at ? std::optional<int64_t>((*at - now) / milliseconds(1)) : std::nullopt;
  };

  driver.turn(now);
  EXPECT_EQ(planned(), 1'000) << "the later alarm waits for its time: a turn on";
  // An alarm that fell due after the turn's tick looked is looked at on the next turn.
  time_->set_wall(kStart + 6'000);
  EXPECT_EQ(planned(), 1'000);
  // Both held back: only the safety recheck.
  driver.turn(now);
  EXPECT_EQ(planned(), 30'000);
  // A tick that fails is tried again soon.
  sql("ALTER TABLE plugin_alarms RENAME TO plugin_alarms_away");
  driver.turn(now);
  EXPECT_EQ(planned(), 1'000);
  sql("ALTER TABLE plugin_alarms_away RENAME TO plugin_alarms");
  EXPECT_EQ(state("held") + state("later"), "scheduled\nscheduled\n");
}

TEST(RingCadenceTest, PlaysAtOnceThenEveryFourWholeSecondsWhileFullScreenRings) {
  RingCadence cadence;
  const auto t = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  EXPECT_FALSE(cadence.turn(false, t));
  EXPECT_TRUE(cadence.turn(true, t));
  EXPECT_FALSE(cadence.turn(true, t + std::chrono::milliseconds(3'999)));
  EXPECT_TRUE(cadence.turn(true, t + seconds(4)));
  EXPECT_FALSE(cadence.turn(true, t + seconds(5)));
  EXPECT_FALSE(cadence.turn(false, t + seconds(6)));  // forgets the last sound
  EXPECT_TRUE(cadence.turn(true, t + seconds(7)));
}

TEST(RingSoundTest, TheTimerSoundNeverSilentAndNeverBelowSixty) {
  using core::timer::TimerSettings;
  using core::timer::TimerSound;
  auto with = [](TimerSound sound, uint8_t volume) {
    TimerSettings s;
    s.sound = sound;
    s.volume = volume;
    return core::Result<TimerSettings>(s);
  };
  EXPECT_EQ(ring_sound_for(with(TimerSound::None, 20)), (RingSound{TimerSound::Bell, 60}));
  EXPECT_EQ(ring_sound_for(with(TimerSound::Soft, 90)), (RingSound{TimerSound::Soft, 90}));
  EXPECT_EQ(ring_sound_for(with(TimerSound::System, 60)), (RingSound{TimerSound::System, 60}));
  EXPECT_EQ(ring_sound_for(core::Result<TimerSettings>(core::fail(core::CoreError::storage({1, 1, "x"})))),
            (RingSound{TimerSound::Bell, 70}));
}

}  // namespace
}  // namespace tobri::desktop
