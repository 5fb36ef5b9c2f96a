// JSON that comes from outside the process (a page's request, a control
// call, a second start's command line) is read through here: nesting is
// limited as the typed reader limits it, and the value is built without
// recursion, so a deep document costs neither stack nor a recursive copy.
#pragma once

#include <optional>
#include <string_view>

#include "framework/types.h"

namespace tobri::fw {

// The text as one JSON value; none when it is not JSON or when arrays and
// objects nest `json::kMaxDepth` (128) levels deep or more.
std::optional<Json> parse_outside_json(std::string_view text);

}  // namespace tobri::fw
