// Adding a plug-in to the system and reading one back whole: the checked
// manifest, install (first install, reinstall, update and re-seeding), load
// with its grants, the grant lists, and the manifest comparison first-run
// seeding decides by.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/plugins/manifest.h"
#include "core/plugins/plugin_store.h"
#include "core/plugins/record.h"

namespace tobri::core::plugins {

// What an install writes through and reads its one time from.
struct InstallContext {
  PluginStore& store;
  const Clock& clock;
};

// validate_manifest, then the running version against minAppVersion:
// InvalidInput "{name} needs Tobri Galdrum {minAppVersion} or newer" when the
// app is older or either version does not read.
Result<Manifest> parse_checked_manifest(std::string_view manifest_text,
                                        std::string_view running_version);

// Installs, or replaces the live plug-in with the same id. A reinstall keeps
// enabled, installed_at and every grant row, clears a blocked reason; only
// auto-granted permissions without a row get one (granted). Built-in ids are
// refused for any source but bundled ("{} is a built-in plugin's id"). No
// transaction: what was written before a failing step stays. A live row
// that does not read is the storage error of reading it, and stays as it is
// (it holds the user's switch and install time). Answers load_plugin of the
// id.
Result<InstalledPlugin> install_plugin(const InstallContext& ctx, const PluginSource& source,
                                       std::string_view manifest_text,
                                       std::string_view running_version);

// The live plug-in with its grants; NotFound "plugin {id} not found".
Result<InstalledPlugin> load_plugin(PluginStore& store, std::string_view id);

// The record with its grant lists made from the stored rows: one permission
// grant per declared permission (ask without a row); one scope grant per
// scope of each "uses" entry naming a plug-in's service, its state the
// stored row's, else granted when the provider declares the scope not
// sensitive, else ask. A provider that is missing, or whose row does not
// read, leaves its scopes unknown.
Result<InstalledPlugin> attach_grants(PluginStore& store, InstalledPlugin plugin);

// Equal in all 17 fields, each compared exactly.
bool manifest_eq(const Manifest& a, const Manifest& b);

// A built-in plug-in's row that did not read, written again at start.
struct RewrittenBuiltin {
  std::string id;
  CoreError error;  // what reading the row answered (is_unreadable_row)
};

// Brings the four built-in plug-ins' records up to date, each by its own
// install (bundled, version "0.0.0"): one missing, of another source, with a
// different manifest or whose row does not read is installed (the last as a
// reinstall: its switch, install time and grant rows kept); one equal to the
// built manifest is left alone. Answers the rows that did not read and were
// written again, in BUILTIN_PLUGINS order. The first failure ends it;
// installs before it stay.
Result<std::vector<RewrittenBuiltin>> sync_builtin_plugins(const InstallContext& ctx);

}  // namespace tobri::core::plugins
