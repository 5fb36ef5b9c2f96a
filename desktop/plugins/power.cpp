// The plug-in power watcher.
#include "desktop/plugins/power.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "core/core_state.h"
#include "desktop/plugins/host.h"
#include "framework/guarded.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

using core::plugins::Permission;

constexpr std::string_view kPowerLog = "tobri_desktop_lib::plugins::power";
constexpr std::chrono::milliseconds kTurn{1000};
constexpr uint32_t kRefreshEvery = 5;

// One second on the app's clock; false when the runtime no longer runs timed
// tasks (the app is going away).
bool sleep_one_turn(const fw::AppHandle& app) {
  struct Wake {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
  };
  auto wake = std::make_shared<Wake>();
  fw::TimedTask timer = app.runtime().post_after(kTurn, [wake] {
    std::lock_guard lock(wake->mutex);
    wake->woken = true;
    wake->cv.notify_all();
  });
  std::unique_lock lock(wake->mutex);
  // The runtime drops the task, unrun, when it shuts down; the real clock's
  // bound below then ends the wait.
  return wake->cv.wait_for(lock, std::chrono::seconds(60), [&] { return wake->woken; });
}

void run_power_watcher(fw::AppHandle app, std::shared_ptr<PluginHost> host, std::shared_ptr<PowerWatch> watch,
                       uint64_t generation) {
  std::map<std::string, double> budgets;
  PowerStrikes strikes;
  uint32_t turn = 0;
  // The slot holders whose rows did not read at the last refresh: each is
  // warned about once, and again only after it read (or left) in between.
  std::set<std::string> told;
  auto still_mine = [&] { return watch->active.load() && watch->generation.load() == generation; };
  while (still_mine()) {
    if (turn % kRefreshEvery == 0) {
      std::map<std::string, double> fresh;
      std::set<std::string> unreadable;
      for (const std::string& id : host->slots.holders()) {
        auto plugin = host->core->plugins.load_plugin(id);
        if (!plugin) {
          // Gone, or a row that does not read: no budget, the others go on.
          if (core::plugins::is_unreadable_row(plugin.error())) {
            if (!told.count(id)) {
              log::warn(kPowerLog, "power watcher left out plugin {}: {}", id, plugin.error().display());
            }
            unreadable.insert(id);
          }
          continue;
        }
        if (auto budget = power_budget(plugin->manifest)) fresh[id] = *budget;
      }
      budgets = std::move(fresh);
      told = std::move(unreadable);
      // The frame-process query: none on this web engine (see power.h), so
      // the owner table stays empty.
    }
    if (!sleep_one_turn(app)) break;
    const std::map<std::string, double> usage;  // no owned process to sample
    for (const PowerStrikes::Pause& pause : strikes.turn(usage, budgets, false)) {
      log::info(kPowerLog, "{}", pause.message);
      if (auto sent = app.emit("plugins://power", fw::Json(pause.plugin_id)); !sent) {
        log::warn(kPowerLog, "emit {} failed: {}", "plugins://power", sent.error().message);
      }
    }
    ++turn;
  }
  watch->ended();
}

}  // namespace

std::optional<double> power_budget(const core::plugins::Manifest& manifest) {
  const auto declares = [&](Permission p) {
    return std::find(manifest.permissions.begin(), manifest.permissions.end(), p) != manifest.permissions.end();
  };
  if (manifest.background && declares(Permission::Background)) {
    switch (manifest.background->budget) {
      case core::plugins::Budget::Low:
        return 0.02;
      case core::plugins::Budget::Medium:
        return 0.05;
      case core::plugins::Budget::High:
        return 0.10;
    }
  }
  if (declares(Permission::AudioPlay)) return 0.05;
  return std::nullopt;
}

std::vector<PowerStrikes::Pause> PowerStrikes::turn(const std::map<std::string, double>& usage,
                                                    const std::map<std::string, double>& budgets, bool background) {
  for (auto it = strikes_.begin(); it != strikes_.end();) {
    it = usage.contains(it->first) ? std::next(it) : strikes_.erase(it);
  }
  std::vector<Pause> pauses;  // the map's order is ascending by id
  for (const auto& [id, used] : usage) {
    uint32_t& count = strikes_[id];
    const auto budget = budgets.find(id);
    const bool budgeted = budget != budgets.end() && background;
    const double limit = budgeted ? budget->second : kDefaultPowerLimit;
    if (used > limit) {
      if (++count == kPowerStrikes) {
        count = 0;
        pauses.push_back({id, fmt::format("plugin {} used over {:.0f}% of a core for {}s{}; pausing it", id,
                                          (budgeted ? budget->second : kDefaultPowerLimit) * 100, kPowerStrikes,
                                          background ? " in the background" : "")});
      }
    } else {
      count = 0;
    }
  }
  return pauses;
}

CommandResult plugins_watch_power(CommandCall& call) {
  auto watch = call.state<PowerWatch>("watch");
  auto host = call.state<PluginHost>("host");
  const bool active = call.boolean("active");
  const bool before = watch->active.exchange(active);
  if (active && !before) {
    const uint64_t generation = watch->generation.fetch_add(1) + 1;
    watch->running.fetch_add(1);
    try {
      std::thread thread([app = call.app(), host = std::move(host), watch, generation]() mutable {
        auto work = [&] { run_power_watcher(std::move(app), std::move(host), watch, generation); };
        if (!fw::run_guarded(kPowerLog, "the power watchdog", work)) watch->ended();
      });
      // "tobri-plugin-power" as far as the kernel keeps it (15 bytes).
      pthread_setname_np(thread.native_handle(), "tobri-plugin-po");
      thread.detach();
    } catch (const std::system_error& e) {
      watch->running.fetch_sub(1);
      log::warn(kPowerLog, "power watchdog didn't start: {}", e.what());
      watch->active.store(false);
    }
  }
  return fw::Json(nullptr);
}

void publish_power_watch(fw::AppHandle& app) { app.manage(std::make_shared<PowerWatch>()); }


}  // namespace tobri::desktop
