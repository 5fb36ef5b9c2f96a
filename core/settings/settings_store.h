// SettingsStore, the store interface over the settings table: one text value
// per dotted key, with the time of its last write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace tobri::core::settings {

// Keys are compared exactly (letter case included). No key is deleted at run
// time and keys are never listed: each owner reads and writes the keys it
// knows. Callable from any thread; each call is one statement under the store
// lock, so a read followed by a write is not one unit.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  // The stored value, or std::nullopt when no row has that key (an empty
  // value is a value). A database failure is Storage.
  virtual Result<std::optional<std::string>> get(std::string_view key) = 0;

  // Inserts the row, or replaces the value and time of the existing one. A
  // database failure is Storage and leaves the old value in place.
  virtual Status put(std::string_view key, std::string_view value, int64_t updated_at) = 0;
};

}  // namespace tobri::core::settings
