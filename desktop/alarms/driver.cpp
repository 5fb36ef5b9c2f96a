// The alarm thread and its turn.
#include "desktop/alarms/driver.h"

#include <pthread.h>

#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "desktop/shell/shell.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

constexpr std::string_view kTarget = "tobri_desktop_lib::alarm_driver";

}  // namespace

bool RingCadence::turn(bool full_screen_ringing, std::chrono::steady_clock::time_point now) {
  if (!full_screen_ringing) {
    last_.reset();
    return false;
  }
  if (last_ && now - *last_ < kRepeat) return false;
  last_ = now;
  return true;
}

AlarmDriver::AlarmDriver(fw::AppHandle app, std::shared_ptr<core::Core> core, RingPlayer ring)
    : app_(std::move(app)), core_(std::move(core)), ring_(std::move(ring)) {}

void AlarmDriver::start() { sync_ringing_alarms(app_, core_, ring_); }

void AlarmDriver::turn(std::chrono::steady_clock::time_point now) {
  auto ticked = core_->alarms.tick_alarms();
  if (!ticked) {
    log::error(kTarget, "alarm tick failed: {}", ticked.error().display());
  } else if (*ticked) {
    sync_ringing_alarms(app_, core_, ring_);
  }
  if (cadence_.turn(FULL_SCREEN_ALARM_RINGING.load(), now)) ring_();
}

void alarm_thread(fw::AppHandle app, std::shared_ptr<core::Core> core) {
  pthread_setname_np(pthread_self(), "tobri-alarms");
  {
    RingPlayer ring = ring_player(app, core);
    AlarmDriver driver(std::move(app), std::move(core), std::move(ring));
    driver.start();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (is_quitting()) break;
      driver.turn(std::chrono::steady_clock::now());
    }
  }  // the handle and the Core reference go here
}

void start_alarm_driver(fw::AppHandle& app, const std::shared_ptr<core::Core>& core) {
  try {
    std::thread(alarm_thread, app, core).detach();
  } catch (const std::system_error&) {
    throw std::runtime_error("failed to spawn alarm thread");
  }
}

}  // namespace tobri::desktop
