// SqliteSettingsStore, the SettingsStore answered by the shared SqliteStore.
#pragma once

#include <memory>

#include "core/settings/settings_store.h"
#include "core/store/sqlite_store.h"

namespace tobri::core::settings {

// Puts the settings table behind the SettingsStore interface, using a SqliteStore that other
// stores can share.
class SqliteSettingsStore final : public SettingsStore {
 public:
  explicit SqliteSettingsStore(std::shared_ptr<store::SqliteStore> store)
      : store_(std::move(store)) {}

  Result<std::optional<std::string>> get(std::string_view key) override;
  Status put(std::string_view key, std::string_view value, int64_t updated_at) override;

 private:
  // Shared ownership keeps the SqliteStore alive for as long as this object exists.
  std::shared_ptr<store::SqliteStore> store_;
};

}  // namespace tobri::core::settings
