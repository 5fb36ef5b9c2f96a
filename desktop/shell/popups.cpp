// The pop-up preferences and their two commands.
#include "desktop/shell/popups.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/core_state.h"
#include "core/json/convert.h"
#include "core/json/parse.h"
#include "core/json/read.h"

namespace tobri::desktop {
namespace {

// Reads, stores and answers the pop-up preferences. JSON from the page and from the settings store
// both pass through read_popups, which takes any seconds from 0 to 255. Only popups_from_stored
// narrows them, so shell_set_popups answers with what was sent while a later shell_get_popups may
// differ: 40 is stored and echoed, then read back as 15. Both commands do their settings work in a
// closure handed to core_blocking.
constexpr uint8_t kMinSeconds = 2;
constexpr uint8_t kMaxSeconds = 15;
// The order is part of the accepted input: it gives the array form its positions, and read_member
// picks the field by the same index.
constexpr std::array<std::string_view, 5> kKeys{"enabled", "seconds", "timer", "media", "plugins"};

// Reads the value of key `index` into the record; false when it has the wrong type.
bool read_member(std::size_t index, const json::Value& value, Popups& out) {
  if (index == 1) {
    auto seconds = json::read_u8(value);
    if (!seconds) return false;
    out.seconds = *seconds;
    return true;
  }
  auto flag = json::read_bool(value);
  if (!flag) return false;
  (index == 0 ? out.enabled : index == 2 ? out.timer : index == 3 ? out.media : out.plugins) = *flag;
  return true;
}

}  // namespace

std::optional<Popups> read_popups(const json::Value& value) {
  Popups popups;
  if (value.is_array()) {
    // Checked before the loop because read_member takes every index past 3 as plugins, so a sixth
    // value would overwrite the fifth.
    if (value.items().size() > kKeys.size()) return std::nullopt;
    for (std::size_t i = 0; i < value.items().size(); ++i) {
      if (!read_member(i, value.items()[i], popups)) return std::nullopt;
    }
    return popups;
  }
  if (!value.is_object()) return std::nullopt;
  std::array<bool, kKeys.size()> seen{};
  for (const auto& member : value.members()) {
    const auto key = std::find(kKeys.begin(), kKeys.end(), std::string_view(member.key));
    if (key == kKeys.end()) continue;
    const auto index = static_cast<std::size_t>(key - kKeys.begin());
    // A repeated key refuses the whole record, even when both values agree.
    if (seen[index]) return std::nullopt;
    seen[index] = true;
    if (!read_member(index, member.value, popups)) return std::nullopt;
  }
  return popups;
}

Popups popups_from_stored(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return Popups{};
  auto popups = read_popups(*parsed);
  if (!popups) return Popups{};
  // Clamping comes after a successful read: 0 becomes 2 and 40 becomes 15, but 300 does not fit a
  // byte and has already given the defaults.
  popups->seconds = std::clamp(popups->seconds, kMinSeconds, kMaxSeconds);
  return *popups;
}

std::string write_popups_json(const Popups& p) {
  return fmt::format(R"({{"enabled":{},"seconds":{},"timer":{},"media":{},"plugins":{}}})", p.enabled, p.seconds,
                     p.timer, p.media, p.plugins);
}

fw::Task<CommandResult> shell_get_popups(CommandCall call) {
  auto core = call.state<core::Core>("core");
  auto work = [core]() -> CommandResult {
    auto stored = core->settings.get(kPopupsKey);
    if (!stored) return unexpected(command_error_from_core(std::move(stored).error()));
    // A setting that was never stored is not an error: it answers the defaults.
    const Popups popups = *stored ? popups_from_stored(**stored) : Popups{};
    return Json::parse(write_popups_json(popups));
  };
  co_return co_await core_blocking(call.app(), work);
}

fw::Task<CommandResult> shell_set_popups(CommandCall call) {
  auto core = call.state<core::Core>("core");
  const Popups popups = call.record("popups", [](const json::Value& value) -> json::Result<Popups> {
    if (auto read = read_popups(value)) return *read;
    return unexpected(json::custom(value, "expected pop-up preferences: an object of enabled, seconds (0-255), "
                                          "timer, media and plugins, or an array of up to five of them"));
  });
  auto work = [core, popups]() -> CommandResult {
    const std::string text = write_popups_json(popups);
    if (auto stored = core->settings.put_setting(kPopupsKey, text); !stored) {
      return unexpected(command_error_from_core(std::move(stored).error()));
    }
    return Json::parse(text);
  };
  co_return co_await core_blocking(call.app(), work);
}

}  // namespace tobri::desktop
