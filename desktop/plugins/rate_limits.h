// The per-plug-in rate limits: at most `max` admitted calls within any span
// of `window` whole seconds, counted apart for each (plug-in id, key). Time
// is the app's monotonic reading, so a change of the system clock neither
// frees nor blocks calls. Logs are made on first use and kept for the run.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "desktop/ipc/error.h"
#include "framework/time.h"

namespace tobri::desktop {

class RateLogs {
 public:
  // Admits the call (and counts it) or refuses it with kind invalidState
  // "Too many requests — try again later"; a refused call is not counted.
  Expected<Ok, CommandError> check(std::string_view plugin_id, std::string_view key, uint32_t max,
                                   uint32_t window_s, fw::Instant now);

 private:
  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::deque<fw::Instant>, std::less<>> logs_;
};

}  // namespace tobri::desktop
