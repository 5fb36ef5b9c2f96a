// A plug-in's setting values: stored as one JSON object per plug-in under
// "plugin_settings/<id>" in the settings table, read back merged with the
// manifest's declarations so every declared setting has exactly one value
// that fits it (the stored one, else the declared default).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/plugins/plugin_store.h"
#include "core/plugins/setting_declarations.h"
#include "core/settings/settings_store.h"

namespace tobri::core::plugins {

// A JSON object from setting key to value, in byte order of the keys (as
// nlohmann::json keeps objects), written compact in that order.
using SettingValues = nlohmann::json;

// The number as a JSON value: a whole number below 10^15 in magnitude
// becomes an integer (non-negative, -0 included, or negative), any other
// finite number stays floating, and one that is not finite is null.
nlohmann::json whole_number(double x);

// The declared default as a JSON value.
nlohmann::json setting_default_value(const SettingSpec& spec);

// The value to use for a candidate, or none when it does not fit: toggle, a
// boolean; choice, the first option equal to it (1 and 1.0 differ); number,
// any finite number within min..max (the step is not consulted), through
// whole_number; text, a string of at most maxLength characters.
std::optional<nlohmann::json> resolve_setting_value(const SettingSpec& spec,
                                                    const nlohmann::json& candidate);

// One entry per declaration: its stored value when that fits, else its
// default. Stored keys no declaration names are left out.
SettingValues collect_setting_values(const std::vector<SettingSpec>& specs,
                                     const SettingValues& stored);

// The live plug-in's declarations; NotFound "plugin {id} not found".
Result<std::vector<SettingSpec>> load_setting_specs(PluginStore& store, std::string_view id);

// The stored object's members; an empty object when nothing is stored or the
// text is not a JSON object. Only store failures are errors.
Result<SettingValues> load_stored_setting_values(settings::SettingsStore& settings,
                                                 std::string_view id);

// The three above in order; the first failure is returned.
Result<SettingValues> read_plugin_settings(PluginStore& store, settings::SettingsStore& settings,
                                           std::string_view id);

// Sets one value and answers the merged values: the declaration with the key
// (NotFound "setting {key} not found"), the value fitted to it
// (InvalidInput `that isn't a valid value for "{label}"`), then the stored
// object with it in place, merged with the declarations and written back
// whole (compact, keys in order) with `now` as its time.
Result<SettingValues> write_plugin_setting(PluginStore& store, settings::SettingsStore& settings,
                                           std::int64_t now, std::string_view id,
                                           std::string_view key, const nlohmann::json& value);

// The plug-in settings service of Core. Reads take no lock of their own;
// writes of setting values are serialised, so two writes (each a read of the
// stored object and a write of it) cannot lose one.
class PluginSettingsService {
 public:
  PluginSettingsService(std::shared_ptr<PluginStore> plugins,
                        std::shared_ptr<settings::SettingsStore> settings,
                        std::shared_ptr<const Clock> clock)
      : plugins_(std::move(plugins)), settings_(std::move(settings)), clock_(std::move(clock)) {}

  Result<SettingValues> read_plugin_settings(std::string_view id) const;
  Result<SettingValues> set_plugin_setting(std::string_view id, std::string_view key,
                                           const nlohmann::json& value) const;

 private:
  std::shared_ptr<PluginStore> plugins_;
  std::shared_ptr<settings::SettingsStore> settings_;
  std::shared_ptr<const Clock> clock_;
  mutable std::mutex write_mutex_;  // held across one write's read and write of the stored object
};

}  // namespace tobri::core::plugins
