// Names and fixed sets of the permission vocabulary.
#include "core/plugins/permissions.h"

#include <algorithm>

namespace tobri::core::plugins {
namespace {

// Must follow the enum's order, so that an entry's index equals its numeric value. The array's
// size is fixed: one entry too many does not compile, but a forgotten one would be filled with
// value 0, which is Network.
constexpr std::array<Permission, kPermissionCount> kAll = {
    Permission::Network,       Permission::Notifications, Permission::ClipboardWrite,
    Permission::ClipboardRead, Permission::Location,      Permission::LocationPrecise,
    Permission::Files,         Permission::MediaRead,     Permission::MediaControl,
    Permission::TimerRead,     Permission::TimerControl,  Permission::TasksRead,
    Permission::TasksWrite,    Permission::NotesRead,     Permission::NotesWrite,
    Permission::Background,    Permission::AudioPlay,     Permission::Alarms,
    Permission::Peek,
};

// Indexed by the numeric value of GrantState, so the order here must match the enum: Granted 0,
// Denied 1, Ask 2.
constexpr std::array<std::string_view, 3> kStateNames = {"granted", "denied", "ask"};

}  // namespace

const std::array<Permission, kPermissionCount>& all_permissions() { return kAll; }

const json::Enumeration<Permission>& permission_enumeration() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. The order of the pairs decides the order of permission_names() and of the names listed
  // in the reader's unknown variant message.
  static const auto names = json::enumeration<Permission>({
      {"network", Permission::Network},
      {"notifications", Permission::Notifications},
      {"clipboard:write", Permission::ClipboardWrite},
      {"clipboard:read", Permission::ClipboardRead},
      {"location", Permission::Location},
      {"location:precise", Permission::LocationPrecise},
      {"files", Permission::Files},
      {"media:read", Permission::MediaRead},
      {"media:control", Permission::MediaControl},
      {"timer:read", Permission::TimerRead},
      {"timer:control", Permission::TimerControl},
      {"tasks:read", Permission::TasksRead},
      {"tasks:write", Permission::TasksWrite},
      {"notes:read", Permission::NotesRead},
      {"notes:write", Permission::NotesWrite},
      {"background", Permission::Background},
      {"audio:play", Permission::AudioPlay},
      {"alarms", Permission::Alarms},
      {"peek", Permission::Peek},
  });
  return names;
}

std::string_view permission_name(Permission p) { return permission_enumeration().name(p); }

std::optional<Permission> permission_from_name(std::string_view name) {
  return permission_enumeration().find(name);
}

std::span<const std::string_view> permission_names() {
  // The static vector owns the array that the returned span points into; a local one would leave
  // the span dangling.
  static const std::vector<std::string_view> names = permission_enumeration().names();
  return names;
}

bool needs_justification(Permission p) {
  switch (p) {
    case Permission::ClipboardRead:
    case Permission::Location:
    case Permission::LocationPrecise:
    case Permission::Files:
    case Permission::MediaControl:
    case Permission::TimerControl:
    case Permission::TasksRead:
    case Permission::TasksWrite:
    case Permission::NotesRead:
    case Permission::NotesWrite:
    case Permission::Background:
    case Permission::Alarms:
      return true;
    // Covers the seven permissions that need no reason. A new enumerator also lands here without a
    // compiler warning, so one that needs a reason must be added above.
    default:
      return false;
  }
}

bool is_auto_granted(Permission p) {
  return std::find(AUTO_GRANTED_PERMISSIONS.begin(), AUTO_GRANTED_PERMISSIONS.end(), p) !=
         AUTO_GRANTED_PERMISSIONS.end();
}

// The value is used as an index without a range check, so it must be one of the three enumerators.
std::string_view grant_state_name(GrantState s) { return kStateNames[static_cast<std::size_t>(s)]; }

std::optional<GrantState> grant_state_from_name(std::string_view name) {
  if (name == "granted") return GrantState::Granted;
  if (name == "denied") return GrantState::Denied;
  if (name == "ask") return GrantState::Ask;
  return std::nullopt;
}

std::string scope_grant_key(std::string_view service, std::string_view scope) {
  // No permission name begins with this prefix, so scope keys and permission names can share one
  // set of stored keys.
  std::string key = "service:";
  key.append(service);
  key += ':';
  key.append(scope);
  return key;
}

std::vector<Permission> install_time_grants(std::span<const Permission> declared,
                                            std::span<const std::string> stored_keys) {
  std::vector<Permission> out;
  for (Permission p : declared) {
    if (!is_auto_granted(p)) continue;
    // Drops repeats while keeping the first position: Network, Alarms, Network gives Network,
    // Alarms. The linear search is enough because the result can hold at most the nine
    // auto-granted permissions.
    if (std::find(out.begin(), out.end(), p) != out.end()) continue;
    const std::string_view name = permission_name(p);
    // The whole key must equal the name, so "service:a.b/c@1:network" does not count as a row for
    // "network".
    if (std::find(stored_keys.begin(), stored_keys.end(), name) != stored_keys.end()) continue;
    out.push_back(p);
  }
  return out;
}

}  // namespace tobri::core::plugins
