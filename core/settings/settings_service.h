// SettingsService, the first service of Core: reads and writes settings,
// stamping each write with its clock's time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/settings/settings_store.h"

namespace tobri::core::settings {

// Holds no state of its own besides its two shared references; callable from
// any thread. Every write is an insert-or-update that also sets updated_at.
// Values are not checked here: an owner that cannot parse its value applies
// its own default.
class SettingsService {
 public:
  SettingsService(std::shared_ptr<SettingsStore> store, std::shared_ptr<const Clock> clock);

  // The stored value, or std::nullopt when the key was never written.
  Result<std::optional<std::string>> get(std::string_view key) const;
  // Stores the value with the clock's time as updated_at.
  Status put_setting(std::string_view key, std::string_view value) const;

  // Whether the flag is on: stored and exactly "true".
  Result<bool> flag(std::string_view key) const;
  // Stores "true" or "false".
  Status put_flag(std::string_view key, bool on) const;

  // The store it writes through, for services built over the same table.
  const std::shared_ptr<SettingsStore>& store() const { return store_; }

 private:
  std::shared_ptr<SettingsStore> store_;
  std::shared_ptr<const Clock> clock_;
};

}  // namespace tobri::core::settings
