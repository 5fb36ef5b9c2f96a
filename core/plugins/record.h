// The installed plug-in as the rest of the program knows it: where it came
// from (PluginSource), its manifest, whether it is on or blocked, its times
// and the state of its grants; the JSON form of a source and the wire form of
// the whole record that the pages receive.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/json/read.h"
#include "core/plugins/manifest.h"
#include "core/plugins/permissions.h"

namespace tobri::core::plugins {

// Where an installed plug-in came from. Only a bundled source may carry one
// of the four built-in ids.
struct PluginSource {
  enum class Kind : std::uint8_t {
    Folder,       // "folder": loaded in developer mode from `path`
    Marketplace,  // "marketplace": a signed package unpacked into `path`
    Bundled,      // "bundled": one of the built-in plug-ins
  };
  Kind kind = Kind::Bundled;
  std::string path;  // empty for Bundled

  static PluginSource folder(std::string path) { return {Kind::Folder, std::move(path)}; }
  static PluginSource marketplace(std::string path) {
    return {Kind::Marketplace, std::move(path)};
  }
  static PluginSource bundled() { return {Kind::Bundled, {}}; }
  bool is_bundled() const { return kind == Kind::Bundled; }

  friend bool operator==(const PluginSource&, const PluginSource&) = default;
};

// "folder", "marketplace", "bundled".
std::string_view source_kind_name(PluginSource::Kind kind);

// {"kind":"bundled"}, or "kind" then "path" for a folder or a package.
nlohmann::ordered_json source_json(const PluginSource& source);
std::string write_source(const PluginSource& source);

// Reads a stored source: one JSON object whose "kind" (anywhere in it) names
// a variant exactly; a folder or package also needs one string "path". Other
// members are ignored.
json::Result<PluginSource> read_source(std::string_view text);

// A value, owned by whoever loaded it; nothing keeps it in step with the
// store afterwards. There is no built-in flag: a built-in plug-in is one
// whose source is bundled.
struct InstalledPlugin {
  std::string id;  // always manifest.id
  Manifest manifest;
  PluginSource source;
  bool enabled = true;  // true after a first install, kept by reinstalls
  // One per declared permission in manifest order, and one per scope of each
  // "uses" entry naming another plug-in's service. Empty as the store reads
  // the row; attach_grants fills them.
  std::vector<PermissionGrant> grants;
  std::vector<ScopeGrant> scope_grants;
  std::optional<std::string> blocked;  // the blocklist's reason; a blocked plug-in is off
  std::int64_t installed_at = 0;       // Unix ms of the first install
  std::int64_t updated_at = 0;         // Unix ms of the last change of the row

  friend bool operator==(const InstalledPlugin&, const InstalledPlugin&) = default;
};

// The wire form: {"id", "manifest", "source", "enabled", "grants",
// "scopeGrants", "blocked", "installedAt", "updatedAt"}, every member always
// present ("blocked" and a scope grant's "text" null when there is none).
nlohmann::ordered_json installed_plugin_json(const InstalledPlugin& plugin);

// The Storage error of a plugins row whose manifest (column 1) or source
// (column 2) text does not read, carrying the reader's error.
CoreError unreadable_column(int column, const json::Error& error);
// Whether an error is such a row's: callers that can do without the row
// (lists, the provider of a service, first-run seeding) tell it from a
// failure of the database itself.
bool is_unreadable_row(const CoreError& error);

}  // namespace tobri::core::plugins
