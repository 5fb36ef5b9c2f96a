// The plug-in power watcher: the thread `tobri-plugin-power`, switched on
// and off by the pages (plugins_watch_power), measures the processor time of
// the plug-ins' frame processes once a second and tells the pages
// ("plugins://power" with the plug-in id) when one has stayed over its
// limit for ten turns in a row.
//
// Which process shows which frame is what the watcher needs from the web
// engine; WebKitGTK runs every frame of a web context in one web process and
// has no query for it, so on this platform no process is ever owned by a
// plug-in and no event is sent: the watcher keeps its turns and budgets and
// stays quiet.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/plugins/manifest.h"
#include "desktop/ipc/dispatch.h"

namespace tobri::desktop {

// The watcher's managed state. `generation` counts the starts, so that a
// quick off and on ends the earlier watcher at its next turn instead of
// leaving two running.
struct PowerWatch {
  std::atomic<bool> active{false};
  std::atomic<uint64_t> generation{0};
  std::atomic<int> running{0};  // watcher threads alive

  // A watcher thread ends.
  void ended() {
    running.fetch_sub(1);
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }
  // Waits until at most `count` watchers run, up to `limit`.
  bool wait_running_at_most(int count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return running.load() <= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// The limit a plug-in is held to in the background, as a fraction of one
// core, from its manifest's declarations; none: the default limit.
std::optional<double> power_budget(const core::plugins::Manifest& manifest);

inline constexpr double kDefaultPowerLimit = 0.1;
inline constexpr uint32_t kPowerStrikes = 10;

// The strike counts across turns.
class PowerStrikes {
 public:
  // One turn: the CPU seconds each plug-in used, the budgets, and whether the
  // panel is collapsed. Answers the plug-ins that reached ten strikes, in
  // ascending id order, each with its log line.
  struct Pause {
    std::string plugin_id;
    std::string message;
  };
  std::vector<Pause> turn(const std::map<std::string, double>& usage, const std::map<std::string, double>& budgets,
                          bool background);

 private:
  std::map<std::string, uint32_t> strikes_;
};

// Sets up the watch state (the named set-up step).
void publish_power_watch(fw::AppHandle& app);

// plugins_watch_power {active}: switches the watcher on or off; null.
CommandResult plugins_watch_power(CommandCall& call);

}  // namespace tobri::desktop
