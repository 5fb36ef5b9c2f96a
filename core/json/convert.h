// Moving values between the typed-reading tree and nlohmann::json, the form
// in which IPC arguments arrive and results leave. Values made from
// nlohmann::json carry no text positions, so their messages have no
// " at line {} column {}".
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "core/json/convert.h"
#include "core/json/value.h"

namespace tobri::json {

// Objects keep the source's member order (byte order for nlohmann::json,
// insertion order for ordered_json). Non-negative integers become `UInt`.
Value from_nlohmann(const nlohmann::json& j);
Value from_nlohmann(const nlohmann::ordered_json& j);

// The value as nlohmann::json; of a key given twice the last value counts.
// Requires a value without syntax faults (see `Value::first_fault`).
nlohmann::json to_nlohmann(const Value& v);

// An optional's wire form: its value, or null when it has none. `J` is the
// nlohmann type of the answer being built (ordered_json unless said).
template <class J = nlohmann::ordered_json, class T>
J or_null(const std::optional<T>& value) {
  return value ? J(*value) : J(nullptr);
}

}  // namespace tobri::json
