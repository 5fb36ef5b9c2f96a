// Reading JSON text into a value tree. Syntax faults are worded the way the
// typed readers' other messages are ("expected `,` or `}` at line 1 column 9"),
// only JSON white space (space, tab, line feed, carriage return) may stand
// around the value, and nesting stops at `kMaxDepth` levels.
#pragma once

#include <optional>
#include <string_view>

#include "core/base/expected.h"
#include "core/json/error.h"
#include "core/json/value.h"

namespace tobri::json {

// Arrays and objects nested this deep are refused ("recursion limit exceeded"),
// unless a reader names another depth.
inline constexpr std::size_t kMaxDepth = 128;

// A text read as far as its syntax allowed. When a syntax fault stopped
// reading, `root` holds everything before it and carries the fault where
// reading stopped (see `Value::fault`), so a typed reader can still report an
// earlier fault of its own first. `after` is a fault behind a whole root
// value, such as "trailing characters".
struct Document {
  Value root;
  std::optional<Error> after;

  // The syntax fault of the text, if any.
  const Error* fault() const;
};

Document parse_document(std::string_view text, std::size_t refused_depth = kMaxDepth);

// The whole text as one value, or its first syntax fault.
Expected<Value, Error> parse(std::string_view text, std::size_t refused_depth = kMaxDepth);

}  // namespace tobri::json
