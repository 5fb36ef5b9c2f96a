// The pop-up preferences: whether the panel's short pop-ups show at all,
// for how long and for which kinds; stored as JSON under `shell.popups` and
// handed to the pages, which show them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.h"
#include "desktop/ipc/dispatch.h"

namespace tobri::desktop {

inline constexpr const char* kPopupsKey = "shell.popups";

struct Popups {
  bool enabled = true;
  uint8_t seconds = 5;
  bool timer = true;
  bool media = false;
  bool plugins = true;
  bool operator==(const Popups&) const = default;
};

// An object whose five keys are each optional (a missing one takes its
// default), or an array of up to five values in that order; none when the
// value is neither, a key comes twice or a value has the wrong type.
std::optional<Popups> read_popups(const json::Value& value);
// The stored text, as shell_get_popups answers it: the defaults when the
// text cannot be read, else its record with the seconds clamped to 2..15.
Popups popups_from_stored(std::string_view text);
// {"enabled":…,"seconds":…,"timer":…,"media":…,"plugins":…}, compact.
std::string write_popups_json(const Popups& popups);

fw::Task<CommandResult> shell_get_popups(CommandCall call);
fw::Task<CommandResult> shell_set_popups(CommandCall call);

}  // namespace tobri::desktop
