// The statements of the plug-in store, each prepared through the connection's
// statement cache. Each operation runs under the store lock; remove and
// storage_set run as one transaction each, rolled back whole when a statement
// fails. The writes of plug-in rows and grants call the change listener once
// the lock is let go.
#include "core/plugins/sqlite_plugin_store.h"

#include <string>
#include <utility>

#include "core/plugins/manifest_json.h"
#include "core/plugins/pill_claim_json.h"
#include "core/store/row_reader.h"

namespace tobri::core::plugins {
namespace {

using store::Connection;
using store::RowReader;
using store::Statement;
using store::changed_one_row;
using store::exec;

// The order is a contract with read_plugin_row, which reads by position: id is 0, manifest 1,
// source 2, then enabled, installed_at, updated_at and blocked at 3 to 6. A column put in the
// middle shifts the later ones there. Being a macro, it joins the neighbouring literals into one
// constant statement.
#define TOBRI_PLUGIN_COLUMNS "id, manifest, source, enabled, installed_at, updated_at, blocked"
// Serves both directions: file_add binds ?1 to ?6 in this order and read_file_row reads positions
// 0 to 5, so moving a name means changing both.
#define TOBRI_FILE_COLUMNS "handle, plugin_id, path, name, size, picked_at"

// Ties on installed_at fall to id, so plug-ins installed at the same time keep the same order from
// one read to the next.
constexpr std::string_view kListPlugins =
    "SELECT " TOBRI_PLUGIN_COLUMNS " FROM plugins WHERE deleted = 0 ORDER BY installed_at, id";
constexpr std::string_view kGetPlugin =
    "SELECT " TOBRI_PLUGIN_COLUMNS " FROM plugins WHERE id = ?1 AND deleted = 0";
// Leaves manifest and source out, so the row can still answer when read_plugin_row fails on one of
// those two texts.
constexpr std::string_view kGetPluginState =
    "SELECT enabled, installed_at FROM plugins WHERE id = ?1 AND deleted = 0";

// The bytes of a plug-in's stored keys and values, also leaving one key out.
#define TOBRI_STORAGE_USAGE                                                             \
  "SELECT COALESCE(SUM(length(CAST(key AS BLOB)) + length(CAST(value AS BLOB))), 0) " \
  "FROM plugin_storage WHERE plugin_id = ?1 AND deleted = 0"
// length() of a text counts characters, so both columns are cast to BLOB to count bytes: key "é"
// with value "x" adds 2 + 1 = 3. SUM over no rows is NULL, which COALESCE turns into 0.
constexpr std::string_view kStorageUsage = TOBRI_STORAGE_USAGE;
// A row is left out only when both widget_id and key match; the same key under another widget
// still counts. The added condition relies on the macro ending inside its WHERE clause.
constexpr std::string_view kStorageUsageLeavingOut =
    TOBRI_STORAGE_USAGE " AND NOT (widget_id = ?2 AND key = ?3)";
#undef TOBRI_STORAGE_USAGE

// One row of the plug-in select, in the order: the manifest and source texts
// read back, then the id, the flags and the times.
Result<InstalledPlugin> read_plugin_row(const Statement& stmt) {
  // The column reads hand back plain values and finish() tells whether they went well. The texts
  // are checked before they are parsed, so a failed read is reported as such and not as bad JSON.
  RowReader row(stmt);
  const std::string manifest_text = row.text(1);
  const std::string source_text = row.text(2);
  std::string id = row.text(0);
  if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());

  auto manifest = read_manifest(manifest_text);
  // The number is the column's position in TOBRI_PLUGIN_COLUMNS, 1 for the manifest and 2 for the
  // source, and has to follow that list if it is reordered.
  if (!manifest) return fail(unreadable_column(1, manifest.error()));
  auto source = read_source(source_text);
  if (!source) return fail(unreadable_column(2, source.error()));

  InstalledPlugin p;
  p.id = std::move(id);
  p.manifest = std::move(manifest).value();
  p.source = std::move(source).value();
  p.enabled = row.integer(3) != 0;
  p.installed_at = row.integer(4);
  p.updated_at = row.integer(5);
  p.blocked = row.optional_text(6);
  // Covers the reads at positions 3 to 6, which came after the first check; without it a bad flag
  // or time would go out as part of a good plug-in.
  if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
  return p;
}

// The switch and install time of a plugins row (enabled, installed_at).
Result<PluginRowState> read_plugin_state_row(const Statement& stmt) {
  RowReader row(stmt);
  PluginRowState state;
  state.enabled = row.integer(0) != 0;
  state.installed_at = row.integer(1);
  if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
  return state;
}

// A pill row (plugin_id, claim, expires_at, updated_at), the claim first.
Result<PillClaim> read_pill_row(const Statement& stmt) {
  RowReader row(stmt);
  // Only the text, icon and progress live in the claim JSON. The plug-in id and the two times are
  // columns of their own, so they are read from the row after the JSON has parsed.
  const std::string claim_text = row.text(1);
  if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
  auto content = read_claim(claim_text);
  if (!content) return fail(unreadable_column(1, content.error()));

  PillClaim claim;
  claim.text = std::move(content->text);
  claim.icon = std::move(content->icon);
  claim.progress = content->progress;
  claim.plugin_id = row.text(0);
  // NULL stays an empty optional, which keeps a claim without an expiry apart from one that
  // expires at 0.
  claim.expires_at = row.optional_integer(2);
  claim.updated_at = row.integer(3);
  if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
  return claim;
}

Result<PickedFile> read_file_row(const Statement& stmt) {
  RowReader row(stmt);
  PickedFile f;
  f.handle = row.text(0);
  f.plugin_id = row.text(1);
  f.path = row.text(2);
  f.name = row.text(3);
  f.size = row.integer(4);
  f.picked_at = row.integer(5);
  if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
  return f;
}

// The texts of a grant row, (key, state).
Result<std::pair<std::string, std::string>> read_grant_row(const Statement& stmt) {
  RowReader row(stmt);
  std::pair<std::string, std::string> grant{row.text(0), row.text(1)};
  if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
  return grant;
}

}  // namespace

// ---- the change listener ---------------------------------------------------

void SqlitePluginStore::on_change(std::function<void()> listener) {
  // The function is held through a shared pointer so that notify() can take its own reference. A
  // listener replaced while it is running then stays alive until that call returns.
  auto shared = std::make_shared<const std::function<void()>>(std::move(listener));
  std::lock_guard lock(listener_lock_);
  listener_ = std::move(shared);
}

// Copies the pointer under listener_lock_ and calls after the inner scope has ended. A listener
// may therefore call on_change itself; with the lock still held that would deadlock, as std::mutex
// is not recursive.
void SqlitePluginStore::notify() {
  std::shared_ptr<const std::function<void()>> listener;
  {
    std::lock_guard lock(listener_lock_);
    listener = listener_;
  }
  // Two separate cases are passed over: no on_change call yet (null pointer) and an empty function
  // given to on_change, which would throw std::bad_function_call if called.
  if (listener && *listener) (*listener)();
}

// Callers pass the result of store_->with or store_->transaction, which is evaluated before this
// body starts. The write is over by then, so the listener can read it back through the store, on
// the thread that wrote.
Status SqlitePluginStore::changed(Status written) {
  if (written) notify();
  return written;
}

// An error and a false both stay silent: false means that no live row matched, so there is nothing
// new to tell.
Result<bool> SqlitePluginStore::changed(Result<bool> written) {
  if (written && *written) notify();
  return written;
}

// ---- plug-in rows ----------------------------------------------------------

Result<PluginList> SqlitePluginStore::list_plugins() {
  return store_->with([](Connection& c) -> Result<PluginList> {
    auto stmt = c.cached(kListPlugins);
    if (!stmt) return fail(std::move(stmt).error());
    PluginList list;
    // Steps by hand instead of using collect_rows, because one bad row must not cost the whole
    // list. A row that does not read goes to list.unreadable and the loop goes on; a failing
    // step() ends the call with an error and drops the rows gathered so far.
    for (;;) {
      auto has_row = (*stmt)->step();
      if (!has_row) return fail(std::move(has_row).error());
      if (!*has_row) return list;
      auto plugin = read_plugin_row(**stmt);
      if (plugin) {
        list.plugins.push_back(std::move(plugin).value());
      } else {
        // read_plugin_row hands back no plug-in here, so the id is taken straight from the
        // statement. That has to happen before the next step() moves off the row.
        list.unreadable.push_back({(*stmt)->column_text(0), std::move(plugin).error()});
      }
    }
  });
}

// Three outcomes: the plug-in, an empty optional when the id is absent or removed, and an error
// when the row exists but does not read. Callers must not take the error for "not installed".
Result<std::optional<InstalledPlugin>> SqlitePluginStore::get_plugin(std::string_view id) {
  return store_->with([&](Connection& c) -> Result<std::optional<InstalledPlugin>> {
    auto stmt = c.cached(kGetPlugin, id);
    if (!stmt) return fail(std::move(stmt).error());
    return store::first_row(**stmt, read_plugin_row);
  });
}

Result<std::optional<PluginRowState>> SqlitePluginStore::get_plugin_state(std::string_view id) {
  // Read only over a row that does not read: prepared for the call.
  return store_->with([&](Connection& c) -> Result<std::optional<PluginRowState>> {
    // Here the call owns the statement itself, not a borrowed cache entry, so it is reached with
    // one dereference less and its id is bound in a step of its own.
    auto stmt = c.prepare(kGetPluginState);
    if (!stmt) return fail(std::move(stmt).error());
    if (auto bound = stmt->bind_all(id); !bound) return fail(std::move(bound).error());
    return store::first_row(*stmt, read_plugin_state_row);
  });
}

Status SqlitePluginStore::upsert_plugin(const InstalledPlugin& p) {
  // Written before the lock is taken, so the lock covers only the database.
  const std::string manifest = write_manifest(p.manifest);
  const std::string source = write_source(p.source);
  return changed(store_->with([&](Connection& c) {
    // One statement serves install and update. On a known id each of the other columns is
    // overwritten, installed_at and blocked included, so p must carry the values to keep. Setting
    // deleted back to 0 revives a removed row; the widgets and storage rows marked by remove()
    // stay deleted.
    return exec(c,
                "INSERT INTO plugins (id, manifest, source, enabled, installed_at, updated_at, "
                "deleted, blocked) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7) ON CONFLICT (id) DO "
                "UPDATE SET manifest = ?2, source = ?3, enabled = ?4, installed_at = ?5, "
                "updated_at = ?6, deleted = 0, blocked = ?7",
                p.id, manifest, source, p.enabled, p.installed_at, p.updated_at, p.blocked);
  }));
}

// True means a live row matched, not that the flag differed: turning on a plug-in that is already
// on still moves updated_at and calls the listener.
Result<bool> SqlitePluginStore::set_enabled(std::string_view id, bool enabled, std::int64_t now) {
  return changed(store_->with([&](Connection& c) {
    return changed_one_row(c, "UPDATE plugins SET enabled = ?2, updated_at = ?3 WHERE id = ?1 AND deleted = 0",
                           id, enabled, now);
  }));
}

Result<bool> SqlitePluginStore::set_blocked(std::string_view id,
                                            const std::optional<std::string>& reason,
                                            std::int64_t now) {
  return changed(store_->with([&](Connection& c) {
    // A reason also switches the plug-in off, while a NULL reason lifts the block and leaves
    // enabled as it stands. Starting from enabled = 1, blocking gives 0 and lifting the block
    // keeps 0; turning it on again takes set_enabled.
    return changed_one_row(c,
                           "UPDATE plugins SET blocked = ?2, enabled = CASE WHEN ?2 IS NULL THEN enabled "
                           "ELSE 0 END, updated_at = ?3 WHERE id = ?1 AND deleted = 0",
                           id, reason, now);
  }));
}

Result<bool> SqlitePluginStore::remove(std::string_view id, std::int64_t now) {
  // The listener is called around the transaction, not inside it, so it hears of a removal only
  // after the commit and not at all after a rollback.
  return changed(store_->transaction([&](Connection& c) -> Result<bool> {
    // Goes first because its result decides the rest: an unknown or already removed id ends here
    // with false, and the times on its old rows stay untouched.
    auto removed = changed_one_row(
        c, "UPDATE plugins SET deleted = 1, updated_at = ?2 WHERE id = ?1 AND deleted = 0", id, now);
    if (!removed) return fail(std::move(removed).error());
    if (!*removed) return false;  // committed at once: nothing else is touched
    // The kind test matters: a widget of another kind can carry the same plugin_id and has to
    // stay. Rows deleted earlier are skipped, so they keep the time of their own deletion.
    if (auto ok = exec(c,
                       "UPDATE widgets SET deleted = 1, updated_at = ?2 WHERE deleted = 0 AND "
                       "kind = 'plugin' AND plugin_id = ?1",
                       id, now);
        !ok) {
      return fail(std::move(ok).error());
    }
    // Stored values are marked, not dropped. The reads ask for deleted = 0, so a later install
    // under the same id does not see them.
    if (auto ok = exec(c,
                       "UPDATE plugin_storage SET deleted = 1, updated_at = ?2 WHERE deleted = 0 "
                       "AND plugin_id = ?1",
                       id, now);
        !ok) {
      return fail(std::move(ok).error());
    }
    // These rows are dropped for good, as their statements have no deleted flag to set. A new
    // table holding plug-in rows needs its line here, or its rows outlive the plug-in. Each text
    // takes the id as its only parameter.
    for (std::string_view sql : {
             "DELETE FROM plugin_pill WHERE plugin_id = ?1",
             "DELETE FROM plugin_grants WHERE plugin_id = ?1",
             "DELETE FROM plugin_files WHERE plugin_id = ?1",
             "DELETE FROM stat_events WHERE plugin_id = ?1",
             "DELETE FROM stat_days WHERE plugin_id = ?1",
             "DELETE FROM plugin_alarms WHERE plugin_id = ?1",
         }) {
      if (auto ok = exec(c, sql, id); !ok) return fail(std::move(ok).error());
    }
    return true;
  }));
}

// ---- storage ---------------------------------------------------------------

Result<std::optional<std::string>> SqlitePluginStore::storage_get(std::string_view plugin_id,
                                                                  std::string_view widget_id,
                                                                  std::string_view key) {
  return store_->with([&](Connection& c) -> Result<std::optional<std::string>> {
    // The value comes back as the stored text, not parsed. widget_id must match exactly, so a key
    // kept under one widget does not answer for another.
    auto stmt = c.cached(
        "SELECT value FROM plugin_storage WHERE plugin_id = ?1 AND widget_id = ?2 AND key = ?3 AND deleted = 0",
        plugin_id, widget_id, key);
    if (!stmt) return fail(std::move(stmt).error());
    return store::first_row(**stmt, store::read_text_column);
  });
}

Status SqlitePluginStore::storage_set(std::string_view new_id, std::string_view plugin_id,
                                      std::string_view widget_id, std::string_view key,
                                      std::string_view value, std::int64_t now) {
  // Tries the update first and inserts only when no live row matched. The transaction keeps the
  // pair together, so nothing can come between the miss and the insert.
  return store_->transaction([&](Connection& c) -> Status {
    auto updated = c.run(
        "UPDATE plugin_storage SET value = ?4, updated_at = ?5 WHERE plugin_id = ?1 AND "
        "widget_id = ?2 AND key = ?3 AND deleted = 0",
        plugin_id, widget_id, key, value, now);
    if (!updated) return fail(std::move(updated).error());
    // The existing row keeps its id, and new_id goes unused: setting k as id1 and then as id2
    // leaves one row, id1, with the second value.
    if (*updated != 0) return Ok{};
    return exec(c,
                "INSERT INTO plugin_storage (id, plugin_id, widget_id, key, value, updated_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                new_id, plugin_id, widget_id, key, value, now);
  });
}

Result<bool> SqlitePluginStore::storage_delete(std::string_view plugin_id,
                                               std::string_view widget_id, std::string_view key,
                                               std::int64_t now) {
  return store_->with([&](Connection& c) {
    // Marks the row instead of dropping it, so a second delete finds no live row and gives false.
    // The next storage_set of that key inserts a fresh row under its new_id.
    return changed_one_row(c,
                           "UPDATE plugin_storage SET deleted = 1, updated_at = ?4 WHERE plugin_id = ?1 AND "
                           "widget_id = ?2 AND key = ?3 AND deleted = 0",
                           plugin_id, widget_id, key, now);
  });
}

Result<std::vector<std::string>> SqlitePluginStore::storage_keys(std::string_view plugin_id,
                                                                 std::string_view widget_id) {
  return store_->with([&](Connection& c) -> Result<std::vector<std::string>> {
    auto stmt = c.cached(
        "SELECT key FROM plugin_storage WHERE plugin_id = ?1 AND widget_id = ?2 AND deleted = 0 "
        "ORDER BY key",
        plugin_id, widget_id);
    if (!stmt) return fail(std::move(stmt).error());
    return store::collect_rows(**stmt, store::read_text_column);
  });
}

Result<std::int64_t> SqlitePluginStore::storage_usage(
    std::string_view plugin_id, const std::optional<std::pair<std::string, std::string>>& leave_out) {
  return store_->with([&](Connection& c) -> Result<std::int64_t> {
    // In leave_out the first text is the widget_id and the second the key, bound as ?2 and ?3.
    // Naming a row that does not exist leaves nothing out and gives the full sum.
    auto stmt = leave_out ? c.cached(kStorageUsageLeavingOut, plugin_id, leave_out->first, leave_out->second)
                          : c.cached(kStorageUsage, plugin_id);
    if (!stmt) return fail(std::move(stmt).error());
    auto sum = store::first_row(**stmt, store::read_integer_column);
    if (!sum) return fail(std::move(sum).error());
    // An aggregate without GROUP BY yields one row even over no rows, so the 0 here only fills the
    // optional that first_row returns.
    return sum->value_or(0);
  });
}

// ---- pill ------------------------------------------------------------------

Result<std::optional<PillClaim>> SqlitePluginStore::pill_get(std::string_view plugin_id) {
  return store_->with([&](Connection& c) -> Result<std::optional<PillClaim>> {
    // Looks at plugin_pill alone: the claim of a switched-off plug-in is still found, and
    // expires_at is handed back without being compared to the clock.
    auto stmt = c.cached("SELECT plugin_id, claim, expires_at, updated_at FROM plugin_pill WHERE plugin_id = ?1",
                         plugin_id);
    if (!stmt) return fail(std::move(stmt).error());
    return store::first_row(**stmt, read_pill_row);
  });
}

Status SqlitePluginStore::pill_set(const PillClaim& claim) {
  // Only these three fields go into the JSON, and it is built before the store lock is taken. The
  // id and times are bound as columns, where the queries can match and sort on them.
  const std::string content = write_claim({claim.text, claim.icon, claim.progress});
  return store_->with([&](Connection& c) {
    // A plug-in holds at most one claim, since a conflict on plugin_id replaces the earlier one
    // whole. The change listener is not called for pill writes.
    return exec(c,
                "INSERT INTO plugin_pill (plugin_id, claim, expires_at, updated_at) VALUES (?1, "
                "?2, ?3, ?4) ON CONFLICT (plugin_id) DO UPDATE SET claim = ?2, expires_at = ?3, "
                "updated_at = ?4",
                claim.plugin_id, content, claim.expires_at, claim.updated_at);
  });
}

Status SqlitePluginStore::pill_clear(std::string_view plugin_id) {
  // Does not ask whether a row was there, so clearing a claim twice succeeds both times.
  return store_->with([&](Connection& c) {
    return exec(c, "DELETE FROM plugin_pill WHERE plugin_id = ?1", plugin_id);
  });
}

Result<std::vector<PillClaim>> SqlitePluginStore::pill_list() {
  return store_->with([](Connection& c) -> Result<std::vector<PillClaim>> {
    // The join keeps claims of live, enabled plug-ins only, newest first. Expired claims are still
    // listed. Unlike list_plugins, one claim that does not parse fails the whole list, because
    // collect_rows gets the error from read_pill_row.
    auto stmt = c.cached(
        "SELECT p.plugin_id, p.claim, p.expires_at, p.updated_at FROM plugin_pill p JOIN plugins "
        "g ON g.id = p.plugin_id WHERE g.deleted = 0 AND g.enabled = 1 ORDER BY p.updated_at DESC");
    if (!stmt) return fail(std::move(stmt).error());
    return store::collect_rows(**stmt, read_pill_row);
  });
}

// ---- grants ----------------------------------------------------------------

Result<std::vector<std::pair<Permission, GrantState>>> SqlitePluginStore::list_grants(
    std::string_view plugin_id) {
  using Pair = std::pair<Permission, GrantState>;
  return store_->with([&](Connection& c) -> Result<std::vector<Pair>> {
    auto stmt =
        c.cached("SELECT permission, state FROM plugin_grants WHERE plugin_id = ?1", plugin_id);
    if (!stmt) return fail(std::move(stmt).error());
    auto rows = store::collect_rows(**stmt, read_grant_row);
    if (!rows) return fail(std::move(rows).error());
    std::vector<Pair> out;
    // The table holds permission names and service keys side by side. A row whose key is no
    // permission name, or whose state is unknown, is passed over without an error.
    for (const auto& [key, state] : *rows) {
      const auto permission = permission_from_name(key);
      const auto grant = grant_state_from_name(state);
      if (permission && grant) out.emplace_back(*permission, *grant);
    }
    return out;
  });
}

Status SqlitePluginStore::set_permission_grant(std::string_view plugin_id, Permission permission,
                                               GrantState state, std::int64_t now) {
  // Adds no changed() of its own: set_grant already calls the listener, and a second wrapper would
  // call it twice for one write.
  return set_grant(plugin_id, permission_name(permission), state, now);
}

Result<std::vector<std::pair<std::string, GrantState>>> SqlitePluginStore::list_scope_grants(
    std::string_view plugin_id) {
  using Pair = std::pair<std::string, GrantState>;
  return store_->with([&](Connection& c) -> Result<std::vector<Pair>> {
    // SQLite's LIKE ignores ASCII case by default, so "Service:..." matches as well as
    // "service:...". Keys come back spelled as they were stored.
    auto stmt = c.cached(
        "SELECT permission, state FROM plugin_grants WHERE plugin_id = ?1 AND permission LIKE "
        "'service:%'",
        plugin_id);
    if (!stmt) return fail(std::move(stmt).error());
    auto rows = store::collect_rows(**stmt, read_grant_row);
    if (!rows) return fail(std::move(rows).error());
    std::vector<Pair> out;
    // The loop variable is not const so that the key can be moved out. Rows with an unknown state
    // are dropped, as in list_grants.
    for (auto& [key, state] : *rows) {
      if (const auto grant = grant_state_from_name(state)) out.emplace_back(std::move(key), *grant);
    }
    return out;
  });
}

Status SqlitePluginStore::set_grant(std::string_view plugin_id, std::string_view key,
                                    GrantState state, std::int64_t now) {
  return changed(store_->with([&](Connection& c) {
    // The key is stored as given, without a check that it names a permission or a service. One row
    // per plug-in and key is kept, and setting it again replaces the state and time.
    return exec(c,
                "INSERT INTO plugin_grants (plugin_id, permission, state, updated_at) VALUES (?1, "
                "?2, ?3, ?4) ON CONFLICT (plugin_id, permission) DO UPDATE SET state = ?3, "
                "updated_at = ?4",
                plugin_id, key, grant_state_name(state), now);
  }));
}

// ---- picked files ----------------------------------------------------------

Status SqlitePluginStore::file_add(const PickedFile& f) {
  return store_->with([&](Connection& c) {
    // A plain insert with no conflict clause: adding a handle that is already stored is an error,
    // not an update.
    return exec(c,
                "INSERT INTO plugin_files (" TOBRI_FILE_COLUMNS ") VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                f.handle, f.plugin_id, f.path, f.name, f.size, f.picked_at);
  });
}

Result<std::optional<PickedFile>> SqlitePluginStore::file_get(std::string_view plugin_id,
                                                              std::string_view handle) {
  return store_->with([&](Connection& c) -> Result<std::optional<PickedFile>> {
    // The handle alone is not enough. Asking for another plug-in's handle gives an empty optional,
    // just like a handle that does not exist.
    auto stmt = c.cached("SELECT " TOBRI_FILE_COLUMNS " FROM plugin_files WHERE plugin_id = ?1 AND handle = ?2",
                         plugin_id, handle);
    if (!stmt) return fail(std::move(stmt).error());
    return store::first_row(**stmt, read_file_row);
  });
}

Result<std::vector<PickedFile>> SqlitePluginStore::file_list(std::string_view plugin_id) {
  return store_->with([&](Connection& c) -> Result<std::vector<PickedFile>> {
    // Newest pick first; files picked at the same time are ordered by falling handle, which keeps
    // the list stable.
    auto stmt = c.cached("SELECT " TOBRI_FILE_COLUMNS
                         " FROM plugin_files WHERE plugin_id = ?1 ORDER BY picked_at DESC, "
                         "handle DESC",
                         plugin_id);
    if (!stmt) return fail(std::move(stmt).error());
    return store::collect_rows(**stmt, read_file_row);
  });
}

Result<bool> SqlitePluginStore::file_forget(std::string_view plugin_id, std::string_view handle) {
  return store_->with([&](Connection& c) {
    // Drops the row itself, with no deleted flag, so forgetting a handle twice gives true and then
    // false. Only the database row goes; the file at path is not touched here.
    return changed_one_row(c, "DELETE FROM plugin_files WHERE plugin_id = ?1 AND handle = ?2", plugin_id, handle);
  });
}

}  // namespace tobri::core::plugins
