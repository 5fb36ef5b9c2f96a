// nlohmann::ordered_json, the form in which JSON from outside the program
// arrives and is handed on (a page's request, a control call, a stored
// value): reading text into it in time linear in the text, and putting its
// objects' members in name order.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tobri::json {

// A name that an object of the text gives twice: the object, as a JSON
// pointer from the root ("" for the root itself, "/a/0" for the first item
// of the root's member a), and the name.
struct RepeatedName {
  std::string object;
  std::string name;
  friend bool operator==(const RepeatedName&, const RepeatedName&) = default;
};

// The repeated names a reading keeps, the first ones of the text.
inline constexpr std::size_t kRepeatedNamesKept = 64;

// One reading with what it cost: `name_comparisons` counts the comparisons
// of a member's name with an earlier member's name of the same object.
struct OrderedRead {
  std::optional<nlohmann::ordered_json> value;
  bool repeated_top_key = false;  // the top-level object names a member twice
  std::vector<RepeatedName> repeated;  // at most kRepeatedNamesKept, in the text's order
  bool repeated_past_kept = false;     // the text repeated more names than `repeated` keeps
  std::size_t name_comparisons = 0;
};

// The text as one JSON value, none when it is not JSON or when arrays and
// objects nest `kMaxDepth` (128) levels deep or more. It takes the texts
// nlohmann's reader takes (a NUL byte after the value ends the text) and
// gives the same values. The value is built without recursion, and reading
// takes time in proportion to the text: a member's name is found among those
// before it through a hash index, not by walking them, and names made to
// share a hash are hashed again with a key of the process. Objects keep their
// members in document order; a name given twice keeps the place of its first
// mention and the value of its last.
OrderedRead read_ordered(std::string_view text);
std::optional<nlohmann::ordered_json> parse_ordered(std::string_view text);

// Puts the members of every object in `value`, at any depth, in ascending
// byte order of their names, without recursion; of a name an object holds
// twice the last value stays. Values are moved, not copied.
void put_in_name_order(nlohmann::ordered_json& value);

}  // namespace tobri::json
