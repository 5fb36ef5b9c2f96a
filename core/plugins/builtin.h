// The four built-in plug-ins (tasks, focus timer, notes, media) and the one
// service each owns, as fixed tables; the manifest written for each, and the
// rank that puts them first, in that order, in every list of plug-ins.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/plugins/permissions.h"

namespace tobri::core::plugins {

struct BuiltinPlugin {
  std::string_view id;
  std::string_view name;
  std::string_view description;
  std::string_view widget_kind;  // the board widget kind as stored: "tasks", "timer", ...
};

inline constexpr std::array<BuiltinPlugin, 4> BUILTIN_PLUGINS = {{
    {"galdrum.tobri.tasks", "Tasks", "Today's tasks, with a pomodoro for each.", "tasks"},
    {"galdrum.tobri.timer", "Focus timer", "Pomodoros, breaks and your focus history.", "timer"},
    {"galdrum.tobri.notes", "Notes", "Quick notes with live markdown.", "notes"},
    {"galdrum.tobri.media", "Media", "What's playing, with play, pause and skip.", "media"},
}};

struct BuiltinScope {
  std::string_view name;
  Permission permission;  // what holding the scope takes
};

struct BuiltinMethod {
  std::string_view name;
  std::string_view scope;  // the scope a call needs
};

struct BuiltinService {
  std::string_view id;     // owner "/" name@1
  std::string_view owner;  // a built-in plug-in id
  std::span<const BuiltinScope> scopes;
  std::span<const BuiltinMethod> methods;
  std::span<const std::string_view> events;

  const BuiltinScope* find_scope(std::string_view name) const;
  const BuiltinMethod* find_method(std::string_view name) const;
};

namespace builtin_detail {
inline constexpr BuiltinScope kTimerScopes[] = {{"read", Permission::TimerRead},
                                                {"control", Permission::TimerControl}};
inline constexpr BuiltinMethod kTimerMethods[] = {
    {"get", "read"},       {"start", "control"}, {"pause", "control"}, {"resume", "control"},
    {"reset", "control"},  {"skip", "control"},  {"extend", "control"}};
inline constexpr BuiltinScope kTasksScopes[] = {{"read", Permission::TasksRead},
                                                {"write", Permission::TasksWrite}};
inline constexpr BuiltinMethod kTasksMethods[] = {
    {"list", "read"}, {"get", "read"}, {"add", "write"}, {"complete", "write"}, {"setCurrent", "write"}};
inline constexpr BuiltinScope kNotesScopes[] = {{"read", Permission::NotesRead},
                                                {"write", Permission::NotesWrite}};
inline constexpr BuiltinMethod kNotesMethods[] = {
    {"current", "read"}, {"pages", "read"}, {"append", "write"}, {"newPage", "write"}};
inline constexpr BuiltinScope kMediaScopes[] = {{"read", Permission::MediaRead},
                                                {"control", Permission::MediaControl}};
inline constexpr BuiltinMethod kMediaMethods[] = {{"get", "read"}, {"control", "control"}};
inline constexpr std::string_view kChanged[] = {"changed"};
}  // namespace builtin_detail

// Timer before tasks, unlike BUILTIN_PLUGINS.
inline constexpr std::array<BuiltinService, 4> BUILTIN_SERVICES = {{
    {"galdrum.tobri.timer/timer@1", "galdrum.tobri.timer", builtin_detail::kTimerScopes,
     builtin_detail::kTimerMethods, builtin_detail::kChanged},
    {"galdrum.tobri.tasks/tasks@1", "galdrum.tobri.tasks", builtin_detail::kTasksScopes,
     builtin_detail::kTasksMethods, builtin_detail::kChanged},
    {"galdrum.tobri.notes/notes@1", "galdrum.tobri.notes", builtin_detail::kNotesScopes,
     builtin_detail::kNotesMethods, builtin_detail::kChanged},
    {"galdrum.tobri.media/media@1", "galdrum.tobri.media", builtin_detail::kMediaScopes,
     builtin_detail::kMediaMethods, builtin_detail::kChanged},
}};

// Lookups by the whole id, byte for byte; null for any other text.
const BuiltinPlugin* find_builtin_plugin(std::string_view id);
const BuiltinService* find_builtin_service(std::string_view service_id);
bool is_builtin_plugin_id(std::string_view id);

// 0 tasks, 1 timer, 2 notes, 3 media; none for every other id. Lists sort
// stably on it, none after every rank.
std::optional<std::size_t> builtin_rank(std::string_view id);

// The manifest of a built-in plug-in as JSON text: its id, name and
// description, version "1.0.0", apiVersion 1, publisher "Tobri Galdrum", the
// widget with its sizes, expanded true and its pill flag, and nothing else.
// validate_manifest accepts it unchanged.
std::string builtin_manifest(const BuiltinPlugin& plugin);

}  // namespace tobri::core::plugins
