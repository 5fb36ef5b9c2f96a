// PluginStore, the store interface of the plug-in model: installed plug-ins
// and their grants, their key/value storage, pill claims and the files the
// user picked for them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/plugins/permissions.h"
#include "core/plugins/record.h"

namespace tobri::core::plugins {

// A plugins row that could not be read (its manifest or source text does not
// read back): left out of lists and handed back beside them, so the
// application can log its id while the other plug-ins go on working.
struct UnreadablePlugin {
  std::string id;
  CoreError error;  // Storage; is_unreadable_row holds for it
};

struct PluginList {
  std::vector<InstalledPlugin> plugins;
  std::vector<UnreadablePlugin> unreadable;
};

// The user's switch and the first install time of a plugins row, which read
// whatever its manifest and source texts hold.
struct PluginRowState {
  bool enabled = true;
  std::int64_t installed_at = 0;  // Unix ms

  friend bool operator==(const PluginRowState&, const PluginRowState&) = default;
};

// A plug-in's claim on the pill. Text, icon and progress are stored together
// as one JSON text; a new claim replaces the old one whole.
struct PillClaim {
  std::string plugin_id;
  std::string text;
  std::optional<std::string> icon;
  std::optional<double> progress;
  std::optional<std::int64_t> expires_at;  // Unix ms; none for no expiry
  std::int64_t updated_at = 0;             // Unix ms

  friend bool operator==(const PillClaim&, const PillClaim&) = default;
};

// A file the user picked for a plug-in.
struct PickedFile {
  std::string handle;  // a ULID the caller made; what the plug-in holds
  std::string plugin_id;
  std::string path;
  std::string name;
  std::int64_t size = 0;       // as recorded when picked
  std::int64_t picked_at = 0;  // Unix ms

  friend bool operator==(const PickedFile&, const PickedFile&) = default;
};

// The store checks nothing about its input: limits, permissions and whether
// a plug-in exists are its callers' business. Times and new row ids are
// arguments; the store never reads a clock. An absent row is none or false,
// never an error. Every operation is whole under the store lock (the
// transactions of remove and storage_set included) and no operation holds it
// across calls, so a sequence of calls is not atomic. Database failures are
// Storage. Callable from any thread.
class PluginStore {
 public:
  virtual ~PluginStore() = default;

  // Called after each write that may change whether a plug-in is usable,
  // once it is in the database: a row written (upsert_plugin), turned on or
  // off, blocked or unblocked (when a live row matched), removed (when one
  // was), and a grant written (set_permission_grant, set_grant). It runs on
  // the writer's thread, under no lock of the store. One listener; a second
  // replaces the first (a write under way may still call the first).
  virtual void on_change(std::function<void()> listener) = 0;

  // Every live plug-in, by installed time then id, with empty grant lists;
  // disabled and blocked ones included. Rows that do not read are handed
  // back apart.
  virtual Result<PluginList> list_plugins() = 0;
  // The live plug-in with the id (empty grant lists), or none; Storage
  // (is_unreadable_row) when its row does not read.
  virtual Result<std::optional<InstalledPlugin>> get_plugin(std::string_view id) = 0;
  // The switch and install time of the live row with the id, also of a row
  // that does not read; none when there is no live row.
  virtual Result<std::optional<PluginRowState>> get_plugin_state(std::string_view id) = 0;
  // Inserts the row, or overwrites every column of the existing one (live or
  // removed) and makes it live. Grants are not written.
  virtual Status upsert_plugin(const InstalledPlugin& plugin) = 0;
  // True when a live row matched (also when the flag was already so).
  virtual Result<bool> set_enabled(std::string_view id, bool enabled, std::int64_t now) = 0;
  // A reason blocks and turns the plug-in off; none lifts the block and
  // leaves it off. True when a live row matched.
  virtual Result<bool> set_blocked(std::string_view id, const std::optional<std::string>& reason,
                                   std::int64_t now) = 0;
  // Marks the row removed and, in the same transaction, soft-deletes its
  // plug-in widgets and stored values and deletes its pill claim, grants,
  // picked files, stat events and days and alarms. False (and nothing
  // changed) when there was no live row.
  virtual Result<bool> remove(std::string_view id, std::int64_t now) = 0;

  // Key/value storage. widget_id is a board widget's id, or the empty text
  // for the plug-in-wide scope.
  virtual Result<std::optional<std::string>> storage_get(std::string_view plugin_id,
                                                         std::string_view widget_id,
                                                         std::string_view key) = 0;
  // Updates the live row in place (its id kept) or inserts one with new_id.
  virtual Status storage_set(std::string_view new_id, std::string_view plugin_id,
                             std::string_view widget_id, std::string_view key,
                             std::string_view value, std::int64_t now) = 0;
  virtual Result<bool> storage_delete(std::string_view plugin_id, std::string_view widget_id,
                                      std::string_view key, std::int64_t now) = 0;
  // The live keys of one scope, in byte order.
  virtual Result<std::vector<std::string>> storage_keys(std::string_view plugin_id,
                                                        std::string_view widget_id) = 0;
  // Key bytes plus value bytes of every live row of the plug-in, in every
  // scope, leaving out the row (widget id, key) when one is given.
  virtual Result<std::int64_t> storage_usage(
      std::string_view plugin_id,
      const std::optional<std::pair<std::string, std::string>>& leave_out) = 0;

  virtual Result<std::optional<PillClaim>> pill_get(std::string_view plugin_id) = 0;
  virtual Status pill_set(const PillClaim& claim) = 0;
  virtual Status pill_clear(std::string_view plugin_id) = 0;
  // The claims of live, enabled plug-ins, most recently updated first;
  // expired ones included.
  virtual Result<std::vector<PillClaim>> pill_list() = 0;

  // The plug-in's permission grant rows (no particular order); rows of other
  // keys or states are skipped.
  virtual Result<std::vector<std::pair<Permission, GrantState>>> list_grants(
      std::string_view plugin_id) = 0;
  virtual Status set_permission_grant(std::string_view plugin_id, Permission permission,
                                      GrantState state, std::int64_t now) = 0;
  // The rows whose key begins with "service:", as (key, state).
  virtual Result<std::vector<std::pair<std::string, GrantState>>> list_scope_grants(
      std::string_view plugin_id) = 0;
  virtual Status set_grant(std::string_view plugin_id, std::string_view key, GrantState state,
                           std::int64_t now) = 0;

  // A plain insert: a handle already stored fails with Storage.
  virtual Status file_add(const PickedFile& file) = 0;
  // None when the handle does not exist or belongs to another plug-in.
  virtual Result<std::optional<PickedFile>> file_get(std::string_view plugin_id,
                                                     std::string_view handle) = 0;
  // Newest first (picked time, then handle, both descending).
  virtual Result<std::vector<PickedFile>> file_list(std::string_view plugin_id) = 0;
  virtual Result<bool> file_forget(std::string_view plugin_id, std::string_view handle) = 0;
};

}  // namespace tobri::core::plugins
