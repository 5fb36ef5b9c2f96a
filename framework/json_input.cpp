#include "framework/json_input.h"

#include <utility>

namespace tobri::fw {

namespace detail {

OutsideRead read_outside_json(std::string_view text) { return json::read_ordered(text); }

}  // namespace detail

std::optional<Json> parse_outside_json(std::string_view text) { return json::parse_ordered(text); }

Expected<Json, EnvelopeFault> parse_outside_envelope(std::string_view text) {
  auto read = json::read_ordered(text);
  if (!read.value) return unexpected(EnvelopeFault::NotJson);
  if (read.repeated_top_key) return unexpected(EnvelopeFault::RepeatedKey);
  return std::move(*read.value);
}

}  // namespace tobri::fw
