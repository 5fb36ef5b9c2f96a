// The rules one setting declaration must meet.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/plugins/setting_declarations.h"

namespace tobri::core::plugins {
namespace {

// Judges one declaration that is already in memory and gives back the message of the first broken
// rule, or nothing. The rules for key, label and description run first; then the variant held in
// the spec picks the check for its kind. A toggle has no rules of its own and so passes once the
// shared ones hold. The key is handed down only so that the messages can name the setting.
bool is_key_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::optional<std::string> check_choice(const std::string& key, const ChoiceSetting& c) {
  if (c.options.empty() || c.options.size() > 24) {
    return fmt::format("setting \"{}\" needs 1–{} options", key, 24);
  }
  for (std::size_t i = 0; i < c.options.size(); ++i) {
    const ChoiceOption& option = c.options[i];
    const std::size_t n = char_count(trim_white_space(option.label));
    if (!(option.value.is_string() || option.value.is_number()) || n < 1 || n > 60) {
      return fmt::format(
          "setting \"{}\": each option needs a string or number \"value\" and a \"label\"", key);
    }
    // Looking back only at earlier options reports a repeat at its second entry, even when a later
    // option is malformed. Values 1 and "1" may stand together, while 1.0 and 1.00 are a repeat.
    for (std::size_t j = 0; j < i; ++j) {
      if (same_json_value(c.options[j].value, option.value)) {
        return fmt::format("setting \"{}\" lists an option twice", key);
      }
    }
  }
  const bool known = std::any_of(c.options.begin(), c.options.end(), [&](const ChoiceOption& o) {
    return same_json_value(o.value, c.default_value);
  });
  if (!known) return fmt::format("setting \"{}\": \"default\" must be one of its options", key);
  return std::nullopt;
}

std::optional<std::string> check_number(const std::string& key, const NumberSetting& n) {
  // The comparisons below are negated so that a NaN, for which each of them is false, is refused.
  // The finite test is still needed: min 0, default 0 and an infinite max are in order.
  const bool finite = std::isfinite(n.min) && std::isfinite(n.max) && std::isfinite(n.step) &&
                      std::isfinite(n.default_value);
  if (!finite || !(n.min <= n.max) || !(n.step > 0) || !(n.min <= n.default_value) ||
      !(n.default_value <= n.max)) {
    return fmt::format("setting \"{}\" needs min ≤ default ≤ max and a positive step", key);
  }
  if (n.unit && char_count(*n.unit) > 12) {
    return fmt::format("setting \"{}\": \"unit\" is over 12 characters", key);
  }
  return std::nullopt;
}

std::optional<std::string> check_text(const std::string& key, const TextSetting& t) {
  if (t.max_length < 1 || t.max_length > 500) {
    return fmt::format("setting \"{}\": \"maxLength\" must be 1–{}", key, 500);
  }
  if (char_count(t.default_value) > t.max_length) {
    return fmt::format("setting \"{}\": \"default\" is longer than \"maxLength\"", key);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_setting_spec(const SettingSpec& spec) {
  const std::string& key = spec.key;
  // The length is in bytes, which equals characters here because every accepted byte is ASCII. The
  // empty test is needed because all_of holds for an empty key.
  if (key.empty() || key.size() > 40 || !std::all_of(key.begin(), key.end(), is_key_byte)) {
    return fmt::format("setting key \"{}\" must be 1–{} letters, digits or _", key, 40);
  }
  const std::size_t label = char_count(trim_white_space(spec.label));
  if (label < 1 || label > 60) {
    return fmt::format("setting \"{}\" needs a label of 1–{} characters", key, 60);
  }
  if (spec.description && char_count(*spec.description) > 200) {
    return fmt::format("setting \"{}\": \"description\" is over {} characters", key, 200);
  }
  if (const auto* c = std::get_if<ChoiceSetting>(&spec.kind)) return check_choice(key, *c);
  if (const auto* n = std::get_if<NumberSetting>(&spec.kind)) return check_number(key, *n);
  if (const auto* t = std::get_if<TextSetting>(&spec.kind)) return check_text(key, *t);
  return std::nullopt;
}

}  // namespace tobri::core::plugins
