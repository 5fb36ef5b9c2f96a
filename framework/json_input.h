// JSON that comes from outside the process (a page's request, a control
// call, a second start's command line) is read through here, by the shared
// linear reader (core/json/ordered.h): nesting is limited as the typed reader
// limits it, the value is built without recursion, objects keep their
// members in document order, and reading takes time in proportion to the
// text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/expected.h"
#include "core/json/ordered.h"
#include "framework/ipc.h"
#include "framework/types.h"

namespace tobri::fw {

// The text as one JSON value; none when it is not JSON or when arrays and
// objects nest `json::kMaxDepth` (128) levels deep or more. A name given
// twice in one object keeps the place of its first mention and the value of
// its last.
std::optional<Json> parse_outside_json(std::string_view text);

// Why a request envelope was not taken.
enum class EnvelopeFault {
  NotJson,      // as parse_outside_json refuses it
  RepeatedKey,  // the top-level object names a member twice
};

// A request envelope ({"cmd", "args", ...}): as parse_outside_json, but a
// top-level object that names a member twice is refused, whatever the
// values; deeper objects keep the last value of a repeated name, and
// `repeated_args`, when given, receives those names of objects inside
// `args`, and the text of `args` when those cannot say where each stood
// (Invoke::repeated_args).
Expected<Json, EnvelopeFault> parse_outside_envelope(std::string_view text, RepeatedArgs* repeated_args = nullptr);

// Bodies up to this size are read where they arrive; a transport hands a
// larger one to a worker thread, so that no server or main thread spends its
// time reading it.
inline constexpr std::size_t kInlineJsonBytes = 64 * 1024;

namespace detail {

// One reading with what it cost (json::read_ordered).
using OutsideRead = json::OrderedRead;
OutsideRead read_outside_json(std::string_view text);

}  // namespace detail
}  // namespace tobri::fw
