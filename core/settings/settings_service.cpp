// SettingsService: the clock-stamped writes and the flag reading.
#include "core/settings/settings_service.h"

#include <utility>

#include "core/settings/values.h"

namespace tobri::core::settings {

// Passes reads and writes on to the store and adds the clock's time to each write. put_flag goes
// through put_setting, so a flag gets its updated_at the same way as a text value.
SettingsService::SettingsService(std::shared_ptr<SettingsStore> store,
                                 std::shared_ptr<const Clock> clock)
    : store_(std::move(store)), clock_(std::move(clock)) {}

Result<std::optional<std::string>> SettingsService::get(std::string_view key) const {
  return store_->get(key);
}

Status SettingsService::put_setting(std::string_view key, std::string_view value) const {
  return store_->put(key, value, clock_->now_ms());
}

Result<bool> SettingsService::flag(std::string_view key) const {
  auto stored = store_->get(key);
  // A failed read stays an error and is not reported as off; an absent key, by contrast, is a
  // successful read that gives off.
  if (!stored) return fail(std::move(stored).error());
  return flag_is_on(*stored);
}

Status SettingsService::put_flag(std::string_view key, bool on) const {
  return put_setting(key, flag_text(on));
}

}  // namespace tobri::core::settings
