#include "framework/json_input.h"

#include <utility>

namespace tobri::fw {

namespace detail {

OutsideRead read_outside_json(std::string_view text) { return json::read_ordered(text); }

}  // namespace detail

std::optional<Json> parse_outside_json(std::string_view text) { return json::parse_ordered(text); }

Expected<Json, EnvelopeFault> parse_outside_envelope(std::string_view text,
                                                     std::vector<json::RepeatedName>* repeated_args) {
  auto read = json::read_ordered(text);
  if (!read.value) return unexpected(EnvelopeFault::NotJson);
  if (read.repeated_top_key) return unexpected(EnvelopeFault::RepeatedKey);
  if (repeated_args != nullptr) {
    constexpr std::string_view kArgs = "/args";
    for (auto& r : read.repeated) {
      const std::string_view object = r.object;
      if (object.substr(0, kArgs.size()) != kArgs) continue;
      const std::string_view inside = object.substr(kArgs.size());
      if (!inside.empty() && inside.front() != '/') continue;  // a member such as "/argsX"
      repeated_args->push_back({std::string(inside), std::move(r.name)});
    }
  }
  return std::move(*read.value);
}

}  // namespace tobri::fw
