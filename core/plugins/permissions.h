// The permission vocabulary of plug-ins: the 19 permissions a manifest may
// declare, the three states a grant can be in, the two kinds of grant an
// installed plug-in carries, the keys grants are stored under, and which
// permissions are granted when a plug-in is installed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/enumeration.h"

namespace tobri::core::plugins {

// In this fixed order; the name is the only text form of a permission.
enum class Permission : std::uint8_t {
  Network,          // "network"
  Notifications,    // "notifications"
  ClipboardWrite,   // "clipboard:write"
  ClipboardRead,    // "clipboard:read"
  Location,         // "location"
  LocationPrecise,  // "location:precise"
  Files,            // "files"
  MediaRead,        // "media:read"
  MediaControl,     // "media:control"
  TimerRead,        // "timer:read"
  TimerControl,     // "timer:control"
  TasksRead,        // "tasks:read"
  TasksWrite,       // "tasks:write"
  NotesRead,        // "notes:read"
  NotesWrite,       // "notes:write"
  Background,       // "background"
  AudioPlay,        // "audio:play"
  Alarms,           // "alarms"
  Peek,             // "peek"
};

inline constexpr std::size_t kPermissionCount = 19;

// Every permission, in the order above.
const std::array<Permission, kPermissionCount>& all_permissions();

std::string_view permission_name(Permission p);
// Exact, case-sensitive match of a name; none for any other text.
std::optional<Permission> permission_from_name(std::string_view name);
// The names in the order of `Permission`.
std::span<const std::string_view> permission_names();
// The reader of a permission given by name (in a manifest's "permissions", a
// package descriptor, ...): any other text is an unknown variant that lists
// the 19 names in order.
const json::Enumeration<Permission>& permission_enumeration();

// Whether a manifest that declares the permission must give a reason for it
// under "justifications".
bool needs_justification(Permission p);

// The nine permissions granted when a plug-in is installed. background and
// alarms are among them although a manifest must justify them.
inline constexpr std::array<Permission, 9> AUTO_GRANTED_PERMISSIONS = {
    Permission::Network,   Permission::Notifications, Permission::ClipboardWrite,
    Permission::MediaRead, Permission::TimerRead,     Permission::Background,
    Permission::AudioPlay, Permission::Alarms,        Permission::Peek,
};

bool is_auto_granted(Permission p);

// In this order; text forms "granted", "denied", "ask". Ask is the state of a
// grant nobody has answered yet.
enum class GrantState : std::uint8_t { Granted, Denied, Ask };

std::string_view grant_state_name(GrantState s);
std::optional<GrantState> grant_state_from_name(std::string_view name);

// One permission a plug-in declares, with its state.
struct PermissionGrant {
  Permission permission = Permission::Network;
  GrantState state = GrantState::Ask;
  friend bool operator==(const PermissionGrant&, const PermissionGrant&) = default;
};

// One scope of one "uses" entry that names another plug-in's service.
struct ScopeGrant {
  std::string service;              // the service id exactly as written in "uses"
  std::string scope;                // the scope name exactly as written in the entry
  GrantState state = GrantState::Ask;
  std::optional<std::string> text;  // the provider's text for the scope; none when unknown
  bool sensitive = false;           // the provider's flag; false when unknown
  friend bool operator==(const ScopeGrant&, const ScopeGrant&) = default;
};

// The key a scope grant is stored under, and the text of the
// permission-required error for it: "service:{service id}:{scope}".
std::string scope_grant_key(std::string_view service, std::string_view scope);

// The permissions that get a granted row when a plug-in is installed: each
// declared permission (in declared order, once) that is auto-granted and has
// no stored row yet under its name. `stored_keys` are the keys of the
// plug-in's existing grant rows, whatever their state, so an answer the user
// gave survives reinstalls and updates.
std::vector<Permission> install_time_grants(std::span<const Permission> declared,
                                            std::span<const std::string> stored_keys);

}  // namespace tobri::core::plugins
