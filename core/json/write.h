// The compact JSON writer: no white space between tokens, strings escaped
// only where JSON requires it (\" \\ \n \r \t \b \f, other control
// characters as \u00XX; "/" and non-ASCII text as they are), and floating
// numbers always with a fraction or an exponent ("1.0", "1e16") in their
// shortest round-trip digits. Invalid UTF-8 in a string is written as U+FFFD.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tobri::json {

// Members in the order they were inserted (the order a record declares them).
std::string write(const nlohmann::ordered_json& value);
// The same text when it is at most `max_bytes` long; none when it would be
// longer, found without writing much more than `max_bytes` of it.
std::optional<std::string> write_within(const nlohmann::ordered_json& value, std::size_t max_bytes);
// Members in byte order of their keys.
std::string write(const nlohmann::json& value);

}  // namespace tobri::json
