// The per-plug-in rate limits.
#include "desktop/plugins/rate_limits.h"

namespace tobri::desktop {

// Keeps a queue of admission times for each plug-in and key, drops those that have left the window
// from the front, and admits the call while fewer than `max` remain.
Expected<Ok, CommandError> RateLogs::check(std::string_view plugin_id, std::string_view key, uint32_t max,
                                           uint32_t window_s, fw::Instant now) {
  std::lock_guard lock(mutex_);
  auto& log = logs_[{std::string(plugin_id), std::string(key)}];
  while (!log.empty()) {
    const auto age = now > log.front() ? std::chrono::duration_cast<std::chrono::seconds>(now - log.front())
                                       : std::chrono::seconds(0);
    if (age.count() < static_cast<int64_t>(window_s)) {
      if (log.size() < max) break;
      return unexpected(CommandError{CommandErrorKind::InvalidState, "Too many requests \u2014 try again later"});
    }
    log.pop_front();
  }
  // With an empty log the loop above refuses nothing, so a limit of zero needs its own refusal.
  if (max == 0) {
    return unexpected(CommandError{CommandErrorKind::InvalidState, "Too many requests \u2014 try again later"});
  }
  log.push_back(now);
  return Ok{};
}

}  // namespace tobri::desktop
