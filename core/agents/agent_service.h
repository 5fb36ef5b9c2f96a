// AgentService: the two stored facts every part of the agents depends on,
// the agent settings (`agents.settings`, one compact JSON text) and the
// bearer token of the local MCP server (`agents.token`, plain text). It keeps
// no state of its own: every operation reads or writes the settings store
// and takes the time from the clock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/json/read.h"
#include "core/json/value.h"
#include "core/settings/settings_store.h"

namespace tobri::core::agents {

inline constexpr std::string_view kAgentsSettingsKey = "agents.settings";
inline constexpr std::string_view kAgentsTokenKey = "agents.token";

// Ordered off < read < write.
enum class AccessLevel : uint8_t { Off, Read, Write };
std::string_view access_level_name(AccessLevel level);

struct AgentAccess {
  AccessLevel tasks = AccessLevel::Write;
  AccessLevel timer = AccessLevel::Write;
  AccessLevel stats = AccessLevel::Read;
  AccessLevel events = AccessLevel::Write;
  friend bool operator==(const AgentAccess&, const AgentAccess&) = default;
};

struct AgentSettings {
  bool local = false;
  uint16_t port = 47821;
  bool cloud = false;
  std::optional<int64_t> cloud_since;  // Unix ms the relay was switched on
  AgentAccess access;
  friend bool operator==(const AgentSettings&, const AgentSettings&) = default;
};

// The compact JSON form, members in field order:
// {"local":false,"port":47821,"cloud":false,"cloudSince":null,"access":{...}}.
std::string write_agent_settings(const AgentSettings& settings);

// Reads the record from an object (missing members take their defaults,
// unknown ones are skipped, any member given twice is refused) or an array of
// the five values by position (trailing ones may be left out). `access` is
// an object with all four areas or an array of four levels.
json::Result<AgentSettings> read_agent_settings_value(const json::Value& value);

// The token: two lower-case letters, "_", and two ULIDs, lower-cased.
inline constexpr std::string_view kAgentTokenPrefix = "tg_";
inline constexpr std::size_t kAgentTokenLength = 55;

class AgentService {
 public:
  AgentService(std::shared_ptr<settings::SettingsStore> store, std::shared_ptr<const Clock> clock)
      : store_(std::move(store)), clock_(std::move(clock)) {}

  // The settings in force: the defaults when nothing is stored or the stored
  // text cannot be read; only a store failure is an error.
  Result<AgentSettings> read_agent_settings();
  // InvalidInput "the port must be 1024–65535" (tested first), "stats can
  // only be read"; sets cloudSince itself; answers the record as stored.
  Result<AgentSettings> save_agent_settings(AgentSettings settings);
  // The stored token, or a new one when none or an empty one is stored.
  Result<std::string> get_or_create_agent_token();
  // A new token that replaces the stored one.
  Result<std::string> new_agent_token();

 private:
  std::shared_ptr<settings::SettingsStore> store_;
  std::shared_ptr<const Clock> clock_;
};

// The agent settings read from stored text: the defaults for anything that
// cannot be read as the record.
AgentSettings parse_stored_agent_settings(std::string_view text);

}  // namespace tobri::core::agents
