// Argument readers of the built-in page commands.
#include "framework/builtin_args.h"

#include <fmt/format.h>

namespace tobri::fw::builtin {
namespace {

// The key appears twice in the page's error, for example: invalid args `label` for command `c`:
// missing required key label.
void reject_missing(const Invoke& call, const char* key) {
  reject_arg(call, key, fmt::format("missing required key {}", key));
}

}  // namespace

// Args that are not an object count as having no keys. A key sent as null still gives a non-null
// pointer, to a JSON null. The pointer reaches into `call.args`, so it must not outlive it.
const Json* find_arg(const Invoke& call, const char* key) {
  if (!call.args.is_object()) return nullptr;
  const auto it = call.args.find(key);
  return it == call.args.end() ? nullptr : &*it;
}

void reject_arg(const Invoke& call, std::string_view key, std::string_view reason) {
  call.reply.reject(Json(fmt::format("invalid args `{}` for command `{}`: {}", key, call.command, reason)));
}

// A null value is present but not a string, so it gets the type error, not the missing-key one.
std::optional<std::string> text_arg(const Invoke& call, const char* key) {
  const Json* value = find_arg(call, key);
  if (value == nullptr) {
    reject_missing(call, key);
    return std::nullopt;
  }
  if (!value->is_string()) {
    reject_arg(call, key, "expected a string");
    return std::nullopt;
  }
  return value->get<std::string>();
}

// `ok` is set on every path, so its earlier value does not matter; on an empty result it alone
// tells a left-out argument from a rejected call.
std::optional<std::string> optional_text_arg(const Invoke& call, const char* key, bool& ok) {
  ok = true;
  const Json* value = find_arg(call, key);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) {
    reject_arg(call, key, "expected a string");
    ok = false;
    return std::nullopt;
  }
  return value->get<std::string>();
}

std::optional<EventTarget> target_arg(const Invoke& call, const char* key) {
  const Json* value = find_arg(call, key);
  if (value == nullptr) {
    reject_missing(call, key);
    return std::nullopt;
  }
  auto target = EventTarget::from_json(*value);
  if (!target) {
    reject_arg(call, key, "expected an event target {kind, label}");
    return std::nullopt;
  }
  return target;
}

std::optional<uint64_t> number_arg(const Invoke& call, const char* key) {
  const Json* value = find_arg(call, key);
  if (value == nullptr) {
    reject_missing(call, key);
    return std::nullopt;
  }
  // The unsigned test comes first so that values above the int64_t maximum are never read as
  // signed, where they could turn negative. -1 fails both tests, and so does 3.0, which is stored
  // as a float.
  const bool non_negative = value->is_number_unsigned() || (value->is_number_integer() && value->get<int64_t>() >= 0);
  if (!non_negative) {
    reject_arg(call, key, "expected a non-negative integer");
    return std::nullopt;
  }
  return value->get<uint64_t>();
}

std::optional<double> real_arg(const Invoke& call, const char* key) {
  const Json* value = find_arg(call, key);
  if (value == nullptr) {
    reject_missing(call, key);
    return std::nullopt;
  }
  // Integers pass too: 2 is read as 2.0.
  if (!value->is_number()) {
    reject_arg(call, key, "expected a number");
    return std::nullopt;
  }
  return value->get<double>();
}

}  // namespace tobri::fw::builtin
