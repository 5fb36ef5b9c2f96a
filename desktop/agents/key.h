// The agent key: 32 secret bytes in the file `agent-key` of the data folder,
// made once and kept, and its X25519 public half. The bytes never reach a log.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/base/expected.h"

namespace tobri::desktop {

using AgentKey = std::array<uint8_t, 32>;

struct LoadedAgentKey {
  AgentKey key;
  bool created = false;     // the file was missing or unusable; a new key was made
  std::string save_error;   // not empty when a new key could not be saved
};

// Reads `agent-key` when it holds exactly 32 bytes; otherwise makes 32 bytes
// from the secure random source and replaces the file with them (mode 0600,
// written to a temporary file and renamed). A key that cannot be saved is
// still answered, with save_error set. Throws when the random source fails.
LoadedAgentKey load_or_create_agent_key(const std::filesystem::path& data_dir);

// The X25519 public key of `key`.
AgentKey agent_public_key(const AgentKey& key);

}  // namespace tobri::desktop
