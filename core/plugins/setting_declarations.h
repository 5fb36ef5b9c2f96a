// The setting declarations of a manifest ("settings"): each setting's key,
// label, optional description and kind (toggle, choice, number or text) with
// the kind's own fields; how a declaration is read from manifest JSON, written
// back in canonical form, and checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/read.h"

namespace tobri::core::plugins {

// Two JSON values are the same when they have the same type and value.
// Strings compare byte for byte. Numbers compare only within one kind:
// non-negative integers, negative integers, and numbers written with a
// fraction or exponent (as doubles) are three kinds, so 1 differs from 1.0;
// objects compare member by member, arrays item by item.
bool same_json_value(const nlohmann::json& a, const nlohmann::json& b);

struct ChoiceOption {
  nlohmann::json value;  // stored when this entry is picked
  std::string label;
  friend bool operator==(const ChoiceOption& a, const ChoiceOption& b) {
    return a.label == b.label && same_json_value(a.value, b.value);
  }
};

struct ToggleSetting {
  bool default_value = false;
  friend bool operator==(const ToggleSetting&, const ToggleSetting&) = default;
};

struct ChoiceSetting {
  std::vector<ChoiceOption> options;
  nlohmann::json default_value;
  friend bool operator==(const ChoiceSetting& a, const ChoiceSetting& b) {
    return a.options == b.options && same_json_value(a.default_value, b.default_value);
  }
};

struct NumberSetting {
  double min = 0;
  double max = 0;
  double step = 1;
  double default_value = 0;
  std::optional<std::string> unit;
  friend bool operator==(const NumberSetting&, const NumberSetting&) = default;
};

struct TextSetting {
  std::string default_value;
  std::optional<std::string> placeholder;
  std::uint64_t max_length = 500;  // a count of characters
  friend bool operator==(const TextSetting&, const TextSetting&) = default;
};

// The variants in their fixed order; the index is the variant's position.
using SettingKind = std::variant<ToggleSetting, ChoiceSetting, NumberSetting, TextSetting>;

// The "type" text of a kind: "toggle", "choice", "number", "text".
std::string_view setting_kind_name(const SettingKind& kind);

struct SettingSpec {
  std::string key;
  std::string label;
  std::optional<std::string> description;
  SettingKind kind;
  friend bool operator==(const SettingSpec&, const SettingSpec&) = default;
};

// The "settings" member: an array of declarations, each an object whose
// "type" names the kind; "key", "label" and "description" belong to the
// declaration, every other member goes to the kind, and members the kind does
// not name are ignored.
json::Result<std::vector<SettingSpec>> read_setting_specs(const json::Value& v);
json::Result<SettingSpec> read_setting_spec(const json::Value& v);

// Appends the member "settings" (canonical form: defaults written out, number
// fields as floating numbers) to the record being written.
void write_settings_field(nlohmann::ordered_json& record, const std::vector<SettingSpec>& settings);

// Nothing when the declaration passes its rules, else the message of the
// first rule it breaks (without the "manifest.json: " prefix).
std::optional<std::string> check_setting_spec(const SettingSpec& spec);

}  // namespace tobri::core::plugins
