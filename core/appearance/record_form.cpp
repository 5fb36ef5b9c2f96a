// The array form of a style record.
#include "core/appearance/record_form.h"

namespace tobri::core::appearance::detail {

// Pairs item i with keys[i], so that one reader serves both forms: with the keys width and height,
// [300,40] becomes {"width":300,"height":40}. A shorter array just leaves the later members
// absent.
json::Result<json::Value> as_object(const json::Value& array, const std::vector<std::string_view>& keys,
                                    std::string_view expected) {
  if (const json::Error* fault = array.first_fault()) return unexpected(*fault);
  const auto& items = array.items();
  // Must come before the loop, which uses the item's index on keys.
  if (items.size() > keys.size()) {
    return unexpected(json::invalid_length(
        array, items.size(), std::string(expected) + " with " + std::to_string(keys.size()) + " elements"));
  }
  std::vector<json::Member> members;
  members.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    members.push_back(json::Member{std::string(keys[i]), items[i], {}});
  }
  json::Value object = json::Value::object(std::move(members));
  // Carries the array's position over, as the new object wasn't itself read from text.
  if (const auto start = array.start(), end = array.end(); start && end) object.set_span(*start, *end);
  return object;
}

}  // namespace tobri::core::appearance::detail
