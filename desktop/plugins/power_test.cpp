// The power watcher: the budgets a manifest gives, the strike counts and
// their pause lines, and the command that starts one watcher per switch-on
// (a quick off and on ends the earlier one at its next turn), on the test
// clock.
#include "desktop/plugins/power.h"

#include <gtest/gtest.h>

#include <thread>

#include "desktop/plugins/host.h"
#include "desktop/plugins/plugins.h"
#include "desktop/testing/board_app.h"
#include "framework/testing/log_capture.h"
#include "framework/time.h"

namespace tobri::desktop {
namespace {

using core::plugins::Budget;
using core::plugins::Manifest;
using core::plugins::Permission;

TEST(PowerBudget, FollowsTheDeclaredBackgroundBudgetElseAudio) {
  auto manifest = [](std::vector<Permission> permissions, std::optional<Budget> budget) {
    Manifest m;
    m.permissions = std::move(permissions);
    if (budget) m.background = core::plugins::BackgroundSpec{*budget};
    return m;
  };
  EXPECT_EQ(power_budget(manifest({Permission::Background}, Budget::Low)), 0.02);
  EXPECT_EQ(power_budget(manifest({Permission::Background}, Budget::Medium)), 0.05);
  EXPECT_EQ(power_budget(manifest({Permission::Background}, Budget::High)), 0.10);
  EXPECT_EQ(power_budget(manifest({Permission::AudioPlay}, std::nullopt)), 0.05);
  EXPECT_EQ(power_budget(manifest({Permission::AudioPlay}, Budget::High)), 0.05);  // not declared: audio counts
  EXPECT_EQ(power_budget(manifest({}, Budget::High)), std::nullopt);
  EXPECT_EQ(power_budget(manifest({Permission::Network}, std::nullopt)), std::nullopt);
}

// Runs `turns` turns of the same usage; answers the pauses of every turn.
std::vector<std::vector<std::string>> run_turns(PowerStrikes& strikes, int turns, const std::map<std::string, double>& usage,
                                                const std::map<std::string, double>& budgets, bool background) {
  std::vector<std::vector<std::string>> out;
  for (int i = 0; i < turns; ++i) {
    std::vector<std::string> lines;
    for (const auto& pause : strikes.turn(usage, budgets, background)) lines.push_back(pause.message);
    out.push_back(lines);
  }
  return out;
}

TEST(PowerStrikes, TenTurnsOverTheLimitPauseAPluginAndTheCountStartsAgain) {
  const std::map<std::string, double> budgets{{"dev.high", 0.10}, {"dev.low", 0.02}};
  {
    PowerStrikes strikes;
    auto turns = run_turns(strikes, 20, {{"dev.high", 0.08}}, budgets, true);
    for (const auto& t : turns) EXPECT_TRUE(t.empty());
  }
  for (const bool background : {false, true}) {
    PowerStrikes strikes;
    auto turns = run_turns(strikes, 20, {{"dev.high", 0.12}}, budgets, background);
    for (int i = 0; i < 20; ++i) {
      if (i == 9 || i == 19) {
        EXPECT_EQ(turns[i], std::vector<std::string>{"plugin dev.high used over 10% of a core for 10s" +
                                                     std::string(background ? " in the background" : "") +
                                                     "; pausing it"});
      } else {
        EXPECT_TRUE(turns[i].empty()) << i;
      }
    }
  }
  {
    PowerStrikes strikes;
    auto collapsed = run_turns(strikes, 10, {{"dev.low", 0.03}}, budgets, true);
    EXPECT_EQ(collapsed[9], std::vector<std::string>{"plugin dev.low used over 2% of a core for 10s in the background; pausing it"});
    auto expanded = run_turns(strikes, 10, {{"dev.low", 0.03}}, budgets, false);
    for (const auto& t : expanded) EXPECT_TRUE(t.empty());
  }
  {
    // One turn at the limit sets the count back; a plug-in without usage loses its count.
    PowerStrikes strikes;
    run_turns(strikes, 9, {{"dev.x", 0.2}}, {}, false);
    EXPECT_TRUE(run_turns(strikes, 1, {{"dev.x", 0.1}}, {}, false)[0].empty());
    EXPECT_TRUE(run_turns(strikes, 9, {{"dev.x", 0.2}}, {}, false)[8].empty());
    run_turns(strikes, 1, {}, {}, false);
    EXPECT_TRUE(run_turns(strikes, 9, {{"dev.x", 0.2}}, {}, false)[8].empty());
    EXPECT_EQ(run_turns(strikes, 1, {{"dev.x", 0.2}}, {}, false)[0].size(), 1u);
  }
  {
    // Several in one turn come in ascending id order.
    PowerStrikes strikes;
    auto turns = run_turns(strikes, 10, {{"dev.b", 0.5}, {"dev.a", 0.5}}, {}, false);
    ASSERT_EQ(turns[9].size(), 2u);
    EXPECT_NE(turns[9][0].find("dev.a"), std::string::npos);
    EXPECT_NE(turns[9][1].find("dev.b"), std::string::npos);
  }
}

class PowerWatcher : public testing::BoardApp {
 protected:
  void SetUp() override {
    open_app(time_);
    if (HasFatalFailure()) return;
    fw::AppHandle handle = app_->handle();
    table_.add(register_plugins(handle, core_));
    watch_ = handle.try_state<PowerWatch>();
    ASSERT_TRUE(watch_);
  }
  // Advances the test clock a turn at a time until at most `left` watchers
  // run; a woken watcher that ends takes a moment of its own thread.
  bool down_to(int left) {
    for (int turn = 0; turn < 3 && watch_->running.load() > left; ++turn) {
      time_->advance(std::chrono::milliseconds(1000));
      watch_->wait_running_at_most(left, std::chrono::seconds(5));
    }
    return watch_->running.load() == left;
  }

  std::shared_ptr<fw::TestTime> time_ = std::make_shared<fw::TestTime>(kStart);
  std::shared_ptr<PowerWatch> watch_;
};

TEST_F(PowerWatcher, OneWatcherPerSwitchOnAndAQuickOffAndOnLeavesOne) {
  EXPECT_EQ(ok("plugins_watch_power", {{"active", true}}), nullptr);
  EXPECT_EQ(ok("plugins_watch_power", {{"active", true}}), nullptr);
  EXPECT_EQ(watch_->running.load(), 1);
  EXPECT_EQ(watch_->generation.load(), 1u);

  ok("plugins_watch_power", {{"active", false}});
  ok("plugins_watch_power", {{"active", true}});
  EXPECT_EQ(watch_->generation.load(), 2u);
  // The first ends at the end of its turn; the second keeps going.
  EXPECT_TRUE(down_to(1));

  ok("plugins_watch_power", {{"active", false}});
  EXPECT_TRUE(down_to(0));
  EXPECT_FALSE(watch_->active.load());

  const auto refused = call("plugins_watch_power", {{"active", "yes"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(watch_->active.load());
}

// A slot holder whose plug-in row an outside edit damaged is left out of
// the watcher's budgets with one warning, told again only after it read
// (or went) in between.
TEST_F(PowerWatcher, AHolderWhoseRowDoesNotReadIsToldOnce) {
  fw::testing::LogCapture log;
  const std::string damaged =
      "INSERT INTO plugins (id, manifest, source, enabled, installed_at, updated_at) VALUES "
      "('dev.broken', '{', '{\"kind\":\"folder\",\"path\":\"/p\"}', 1, 1, 1)";
  sql(damaged);
  auto host = app_->handle().try_state<PluginHost>();
  ASSERT_TRUE(host);
  ASSERT_TRUE(host->slots.assign("dev.broken", "/p"));
  // The update thread's first wait (a minute) is armed, and the start's
  // links are handed on after 3 s; past those, the watcher arms its turn's
  // sleep once the turn (and a refresh of every fifth) is done.
  while (time_->armed() < 1) std::this_thread::yield();
  time_->advance(std::chrono::seconds(4));
  const std::size_t others = time_->armed();
  const auto turned = [&] {
    while (time_->armed() != others + 1) std::this_thread::yield();
  };
  const auto turns = [&](int n) {
    for (int i = 0; i < n; ++i) {
      time_->advance(std::chrono::milliseconds(1000));
      turned();
    }
  };
  const std::string warning = "power watcher left out plugin dev.broken: ";
  ok("plugins_watch_power", {{"active", true}});
  turned();
  EXPECT_EQ(log.count(warning), 1u) << log.text();
  turns(10);  // two more refreshes
  EXPECT_EQ(log.count(warning), 1u) << "told once";
  sql("DELETE FROM plugins WHERE id = 'dev.broken'");
  turns(5);
  sql(damaged);
  turns(5);
  EXPECT_EQ(log.count(warning), 2u) << "told again after it went";
  ok("plugins_watch_power", {{"active", false}});
  EXPECT_TRUE(down_to(0));
}

}  // namespace
}  // namespace tobri::desktop
