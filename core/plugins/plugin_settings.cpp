// Reading, fitting and writing plug-in setting values.
#include "core/plugins/plugin_settings.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "core/base/text.h"
#include "core/json/read.h"
#include "core/json/write.h"
#include "core/settings/keys.h"

namespace tobri::core::plugins {
namespace {

// Turns declared settings and a stored JSON object into one fitting value per declaration, and
// writes single changes back. Two visitors handle the kinds of setting: one gives the default, the
// other accepts or refuses a candidate. A read loads the declarations, then the stored object, and
// merges them; a write fits the new value first, then goes through the same merge and stores the
// outcome. The service at the end adds the lock around a write.
struct DefaultOf {
  nlohmann::json operator()(const ToggleSetting& s) const { return s.default_value; }
  nlohmann::json operator()(const ChoiceSetting& s) const { return s.default_value; }
  nlohmann::json operator()(const NumberSetting& s) const { return whole_number(s.default_value); }
  nlohmann::json operator()(const TextSetting& s) const { return s.default_value; }
};

// Holds only a reference to the candidate, so it must not outlive the visit it is made for.
struct Fit {
  const nlohmann::json& candidate;

  std::optional<nlohmann::json> operator()(const ToggleSetting&) const {
    if (candidate.is_boolean()) return candidate;
    return std::nullopt;
  }
  std::optional<nlohmann::json> operator()(const ChoiceSetting& s) const {
    for (const ChoiceOption& option : s.options) {
      if (same_json_value(option.value, candidate)) return option.value;
    }
    return std::nullopt;
  }
  std::optional<nlohmann::json> operator()(const NumberSetting& s) const {
    if (!candidate.is_number()) return std::nullopt;
    const double x = candidate.get<double>();
    // The finite check is needed for NaN, which compares false with both bounds and would
    // otherwise pass. The bounds themselves are accepted.
    if (!std::isfinite(x) || x < s.min || x > s.max) return std::nullopt;
    // Gives equal numbers one stored form: 3.0 and 3 both become the integer 3.
    return whole_number(x);
  }
  std::optional<nlohmann::json> operator()(const TextSetting& s) const {
    if (!candidate.is_string()) return std::nullopt;
    if (char_count(candidate.get_ref<const std::string&>()) > s.max_length) return std::nullopt;
    return candidate;
  }
};

}  // namespace

nlohmann::json whole_number(double x) {
  if (!std::isfinite(x)) return nullptr;
  // The limit keeps both casts below well inside 64 bits and every whole double exact. 2.5 fails
  // the trunc test and 1e15 the limit, so both stay floating.
  if (std::fabs(x) < 1e15 && x == std::trunc(x)) {
    if (x >= 0) return static_cast<std::uint64_t>(x);
    return static_cast<std::int64_t>(x);
  }
  return x;
}

nlohmann::json setting_default_value(const SettingSpec& spec) {
  return std::visit(DefaultOf{}, spec.kind);
}

std::optional<nlohmann::json> resolve_setting_value(const SettingSpec& spec,
                                                    const nlohmann::json& candidate) {
  return std::visit(Fit{candidate}, spec.kind);
}

SettingValues collect_setting_values(const std::vector<SettingSpec>& specs,
                                     const SettingValues& stored) {
  // Starts as an object so that a plug-in without settings gives {} and not null.
  SettingValues out = nlohmann::json::object();
  for (const SettingSpec& spec : specs) {
    std::optional<nlohmann::json> value;
    if (const auto it = stored.find(spec.key); it != stored.end()) {
      // A stored value that no longer fits, say 12 after the maximum became 10, gives none here
      // and so falls back to the default.
      value = resolve_setting_value(spec, *it);
    }
    // Keys are unique once validated; of equal keys the later one wins.
    out[spec.key] = value ? std::move(*value) : setting_default_value(spec);
  }
  return out;
}

// Asks only for the record, not whether the plug-in is usable, so settings can be read and written
// while it is turned off.
Result<std::vector<SettingSpec>> load_setting_specs(PluginStore& store, std::string_view id) {
  auto plugin = store.get_plugin(id);
  if (!plugin) return fail(std::move(plugin).error());
  if (!*plugin) return fail(CoreError::not_found("plugin", std::string(id)));
  return std::move((*plugin)->manifest.settings);
}

Result<SettingValues> load_stored_setting_values(settings::SettingsStore& settings,
                                                 std::string_view id) {
  auto text = settings.get(settings::keys::plugin_settings(id));
  if (!text) return fail(std::move(text).error());
  if (!*text) return SettingValues::object();
  auto values = json::read(**text, json::read_json);
  // Unreadable text counts as nothing stored, so a read gives the defaults and the next successful
  // write replaces the text.
  if (!values || !values->is_object()) return SettingValues::object();
  return std::move(values).value();
}

Result<SettingValues> read_plugin_settings(PluginStore& store, settings::SettingsStore& settings,
                                           std::string_view id) {
  auto specs = load_setting_specs(store, id);
  if (!specs) return fail(std::move(specs).error());
  auto stored = load_stored_setting_values(settings, id);
  if (!stored) return fail(std::move(stored).error());
  return collect_setting_values(*specs, *stored);
}

Result<SettingValues> write_plugin_setting(PluginStore& store, settings::SettingsStore& settings,
                                           std::int64_t now, std::string_view id,
                                           std::string_view key, const nlohmann::json& value) {
  auto specs = load_setting_specs(store, id);
  if (!specs) return fail(std::move(specs).error());
  // Points into specs, which must stay alive and unchanged while this is used.
  const SettingSpec* spec = nullptr;
  for (const SettingSpec& s : *specs) {
    if (s.key == key) {
      spec = &s;
      break;
    }
  }
  if (!spec) return fail(CoreError::not_found("setting", std::string(key)));
  auto fitted = resolve_setting_value(*spec, value);
  if (!fitted) {
    return fail(CoreError::invalid_input("that isn't a valid value for \"" + spec->label + "\""));
  }
  // Loaded only once the value has been accepted, so a refused value leaves the stored object
  // untouched.
  auto stored = load_stored_setting_values(settings, id);
  if (!stored) return fail(std::move(stored).error());
  (*stored)[std::string(key)] = std::move(*fitted);
  // The merge also fills in defaults: setting one of three declared keys stores all three. From
  // then on a changed default in the manifest does not show for a key whose stored value still
  // fits.
  SettingValues merged = collect_setting_values(*specs, *stored);
  if (auto ok = settings.put(settings::keys::plugin_settings(id), json::write(merged), now); !ok) {
    return fail(std::move(ok).error());
  }
  return merged;
}

Result<SettingValues> PluginSettingsService::read_plugin_settings(std::string_view id) const {
  return plugins::read_plugin_settings(*plugins_, *settings_, id);
}

Result<SettingValues> PluginSettingsService::set_plugin_setting(std::string_view id,
                                                                std::string_view key,
                                                                const nlohmann::json& value) const {
  // Taken before the clock is read, so times follow the order of the writes. It covers only writes
  // through this service object; direct calls to write_plugin_setting are not serialised by it.
  std::lock_guard lock(write_mutex_);
  return write_plugin_setting(*plugins_, *settings_, clock_->now_ms(), id, key, value);
}

}  // namespace tobri::core::plugins
