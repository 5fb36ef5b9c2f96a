// The source's JSON forms and the installed plug-in's wire form.
#include "core/plugins/record.h"

#include <sqlite3.h>

#include <array>

#include "core/json/convert.h"
#include "core/json/enumeration.h"
#include "core/json/record.h"
#include "core/json/write.h"
#include "core/plugins/manifest_json.h"

namespace tobri::core::plugins {
namespace {

// Converts plug-in sources to and from JSON and whole records to JSON only. A source is written by
// source_json; read_source parses the text and gives it to read_source_value, which settles the
// kind first and then lets that variant's reader take the path. unreadable_column and
// is_unreadable_row work as a pair, joined by one error code. The names here are indexed by the
// enum's value, so their order has to follow PluginSource::Kind, and their spelling has to agree
// with kind_names or written sources would not read back.
constexpr std::array<std::string_view, 3> kKindNames = {"folder", "marketplace", "bundled"};

const json::Enumeration<PluginSource::Kind>& kind_names() {
  static const auto names = json::enumeration<PluginSource::Kind>({
      {"folder", PluginSource::Kind::Folder},
      {"marketplace", PluginSource::Kind::Marketplace},
      {"bundled", PluginSource::Kind::Bundled},
  });
  return names;
}

// Holds the path alone, since the kind is already known when a path reader runs.
struct SourcePath {
  std::string path;
};

// Gets the whole source object, "kind" included, so it must not deny unknown members.
const json::Record<SourcePath>& folder_path_reader() {
  static const auto reader =
      json::record<SourcePath>("variant PluginSource::Folder").field("path", &SourcePath::path);
  return reader;
}

const json::Record<SourcePath>& marketplace_path_reader() {
  static const auto reader = json::record<SourcePath>("variant PluginSource::Marketplace")
                                 .field("path", &SourcePath::path);
  return reader;
}

json::Result<PluginSource> read_source_value(const json::Value& v) {
  if (!v.is_object()) return unexpected(json::invalid_type(v, "internally tagged enum PluginSource"));
  const json::Member* kind = nullptr;
  // Walks all members instead of stopping at the first match, so that a second "kind" is refused,
  // not silently ignored.
  for (const json::Member& m : v.members()) {
    if (m.key != "kind") continue;
    if (kind) return unexpected(json::duplicate_field(m));
    kind = &m;
  }
  // The order of the checks decides which error a text with several faults gives: a repeated kind,
  // then the value's first fault, then a missing kind, then an unknown one.
  if (const json::Error* f = v.first_fault()) return unexpected(*f);
  if (!kind) return unexpected(json::missing_field(v, "kind"));
  auto k = kind_names()(kind->value);
  if (!k) return unexpected(std::move(k).error());
  switch (*k) {
    case PluginSource::Kind::Bundled:
      // Returns without looking at "path", so a bundled source has an empty path even if the text
      // gives one.
      return PluginSource::bundled();
    case PluginSource::Kind::Folder: {
      auto p = folder_path_reader()(v);
      if (!p) return unexpected(std::move(p).error());
      return PluginSource::folder(std::move(p->path));
    }
    case PluginSource::Kind::Marketplace: {
      auto p = marketplace_path_reader()(v);
      if (!p) return unexpected(std::move(p).error());
      return PluginSource::marketplace(std::move(p->path));
    }
  }
  return PluginSource::bundled();
}

// An error's own marker: the engine never answers SQLITE_MISMATCH when it
// reads a row, so a Storage error with this code is one made below.
constexpr int kUnreadableCode = SQLITE_MISMATCH;

}  // namespace

std::string_view source_kind_name(PluginSource::Kind kind) {
  // No range check: kind has to be one of the three enumerators.
  return kKindNames[static_cast<std::size_t>(kind)];
}

nlohmann::ordered_json source_json(const PluginSource& source) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["kind"] = std::string(source_kind_name(source.kind));
  if (!source.is_bundled()) o["path"] = source.path;
  return o;
}

std::string write_source(const PluginSource& source) { return json::write(source_json(source)); }

json::Result<PluginSource> read_source(std::string_view text) {
  return json::read(text, read_source_value);
}

nlohmann::ordered_json installed_plugin_json(const InstalledPlugin& plugin) {
  // ordered_json keeps insertion order, so the order of the assignments below is the member order
  // on the wire.
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["id"] = plugin.id;
  // Goes through the manifest's written text, so the record shows the manifest just as
  // write_manifest orders it. Parsing into ordered_json keeps that order.
  o["manifest"] = nlohmann::ordered_json::parse(write_manifest(plugin.manifest));
  o["source"] = source_json(plugin.source);
  o["enabled"] = plugin.enabled;
  // Built even when there are no grants, which gives [] and not a missing member.
  nlohmann::ordered_json grants = nlohmann::ordered_json::array();
  for (const PermissionGrant& g : plugin.grants) {
    nlohmann::ordered_json e = nlohmann::ordered_json::object();
    e["permission"] = std::string(permission_name(g.permission));
    e["state"] = std::string(grant_state_name(g.state));
    grants.push_back(std::move(e));
  }
  o["grants"] = std::move(grants);
  nlohmann::ordered_json scopes = nlohmann::ordered_json::array();
  for (const ScopeGrant& g : plugin.scope_grants) {
    nlohmann::ordered_json e = nlohmann::ordered_json::object();
    e["service"] = g.service;
    e["scope"] = g.scope;
    e["state"] = std::string(grant_state_name(g.state));
    e["text"] = json::or_null(g.text);
    e["sensitive"] = g.sensitive;
    scopes.push_back(std::move(e));
  }
  o["scopeGrants"] = std::move(scopes);
  o["blocked"] = json::or_null(plugin.blocked);
  o["installedAt"] = plugin.installed_at;
  o["updatedAt"] = plugin.updated_at;
  return o;
}

CoreError unreadable_column(int column, const json::Error& error) {
  DbError e;
  e.code = kUnreadableCode;
  // Both codes are set because is_unreadable_row asks for both.
  e.extended_code = kUnreadableCode;
  e.message = "conversion error from type Text at index: " + std::to_string(column) + ", " +
              error.to_string();
  return CoreError::storage(std::move(e));
}

// An error of another kind gives a null s and so false, as does a Storage error in which only one
// of the two codes matches.
bool is_unreadable_row(const CoreError& error) {
  const auto* s = error.get_if<CoreError::Storage>();
  return s && s->error.code == kUnreadableCode && s->error.extended_code == kUnreadableCode;
}

}  // namespace tobri::core::plugins
