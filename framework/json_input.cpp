#include "framework/json_input.h"

#include <memory>
#include <utility>

#include "core/json/member_text.h"

namespace tobri::fw {

namespace detail {

OutsideRead read_outside_json(std::string_view text) { return json::read_ordered(text); }

}  // namespace detail

std::optional<Json> parse_outside_json(std::string_view text) { return json::parse_ordered(text); }

Expected<Json, EnvelopeFault> parse_outside_envelope(std::string_view text, RepeatedArgs* repeated_args) {
  auto read = json::read_ordered(text);
  if (!read.value) return unexpected(EnvelopeFault::NotJson);
  if (read.repeated_top_key) return unexpected(EnvelopeFault::RepeatedKey);
  if (repeated_args != nullptr) {
    constexpr std::string_view kArgs = "/args";
    // Whether the names kept say where each stood: not when more were
    // repeated than kept, nor when `args` names a member twice (the names
    // inside its earlier value are kept too, under the same pointer).
    bool placed = !read.repeated_past_kept;
    for (auto& r : read.repeated) {
      const std::string_view object = r.object;
      if (object.substr(0, kArgs.size()) != kArgs) continue;
      const std::string_view inside = object.substr(kArgs.size());
      if (!inside.empty() && inside.front() != '/') continue;  // a member such as "/argsX"
      if (inside.empty()) placed = false;
      repeated_args->names.push_back({std::string(inside), std::move(r.name)});
    }
    if (!placed) {
      if (const auto args = json::member_text(text, "args")) {
        repeated_args->text = std::make_shared<const std::string>(*args);
      }
    }
  }
  return std::move(*read.value);
}

}  // namespace tobri::fw
