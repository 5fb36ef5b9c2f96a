// What a JSON reader says when it refuses a document: one message, and for
// documents read from text the line and column where reading stopped. Also
// the builders for the fixed message forms ("invalid type: {}, expected {}",
// "missing field `{}`", ...) so every reader words its refusals the same way.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tobri::json {

// A place in a JSON text. `line` counts from 1; `column` is the number of
// bytes on that line up to and including the last byte read.
struct Position {
  std::size_t line = 0;
  std::size_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Error {
  std::string message;
  std::optional<Position> position;  // none for values that did not come from text

  // "{message} at line {line} column {column}", or the bare message.
  std::string to_string() const;
  friend bool operator==(const Error&, const Error&) = default;
};

class Value;
struct Member;

// The words for a found value: "null", "boolean `true`", "integer `-1`",
// "floating point `1.5`", "string \"a\\\"b\"", "sequence", "map".
std::string describe(const Value& found);

// An expected list: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);

// The message forms. Each is placed at the end of the value (or key) it
// names. When `found` is where a syntax fault stopped reading, every builder
// gives that syntax fault instead, so a reader need not check for it.
Error invalid_type(const Value& found, std::string_view expected);
Error invalid_value(const Value& found, std::string_view expected);
Error invalid_length(const Value& found, std::size_t length, std::string_view expected);
// `found` is the string that names no variant; the second form is for an
// enumeration given as a map whose one key names no variant.
Error unknown_variant(const Value& found, std::span<const std::string_view> names);
Error unknown_variant(const Member& member, std::span<const std::string_view> names);
Error unknown_field(const Member& member, std::span<const std::string_view> names);
Error duplicate_field(const Member& member);
// Placed at the end of the object that lacks the field.
Error missing_field(const Value& object, std::string_view name);
// A message of the caller's own, placed at the end of `at`.
Error custom(const Value& at, std::string message);

}  // namespace tobri::json
