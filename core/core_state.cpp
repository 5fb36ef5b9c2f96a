// Building Core: the store handles, the seeding that precedes it and the
// open that produces it.
#include "core/core_state.h"

#include <utility>

#include "core/alarms/plugin_store_access.h"
#include "core/alarms/sqlite_alarm_store.h"
#include "core/appearance/sqlite_appearance_store.h"
#include "core/board/sqlite_widget_store.h"
#include "core/db/seed.h"
#include "core/music/sqlite_music_store.h"
#include "core/notes/sqlite_note_store.h"
#include "core/plugins/plugin_widget_lookup.h"
#include "core/plugins/sqlite_plugin_store.h"
#include "core/plugins/sqlite_plugin_store.h"
#include "core/settings/sqlite_settings_store.h"
#include "core/stats/sqlite_stats_store.h"
#include "core/tasks/sqlite_task_store.h"
#include "core/timer/sqlite_timer_stores.h"

namespace tobri::core {
namespace {

// The records of the built-in plug-ins (tasks, timer, notes, media) are
// installed or refreshed after the services are built, each by its own
// install: none may run inside the seeding transaction, whose store lock an
// install would wait for.
Result<std::vector<plugins::RewrittenBuiltin>> sync_builtin_plugin_records(Core& core) {
  return core.plugins.sync_builtin_plugins();
}

}  // namespace

// Every SQLite store gets its own copy of the db pointer, so all of them work on one SqliteStore
// and keep it alive for as long as any of them lives.
CoreStores make_core_stores(std::shared_ptr<store::SqliteStore> db,
                            std::shared_ptr<const Clock> clock) {
  CoreStores stores;
  stores.settings = std::make_shared<settings::SqliteSettingsStore>(db);
  stores.appearance = std::make_shared<appearance::SqliteAppearanceStore>(db);
  stores.widgets = std::make_shared<board::SqliteWidgetStore>(db);
  stores.plugins = std::make_shared<plugins::SqlitePluginStore>(db);
  // This lookup and the alarm_plugins handle below are built over stores.plugins, not db, so the
  // plug-in store has to be assigned first; otherwise they would be given a null pointer.
  stores.plugin_lookup = std::make_shared<plugins::StorePluginLookup>(stores.plugins);
  stores.tasks = std::make_shared<tasks::SqliteTaskStore>(db);
  stores.notes = std::make_shared<notes::SqliteNoteStore>(db);
  stores.stats = std::make_shared<stats::SqliteStatsStore>(db);
  stores.timer_states = std::make_shared<timer::SqliteTimerStateStore>(db);
  stores.timer_sessions = std::make_shared<timer::SqliteTimerSessionStore>(db);
  stores.alarms = std::make_shared<alarms::SqliteAlarmStore>(db);
  stores.alarm_plugins = std::make_shared<alarms::PluginStoreAlarmPlugins>(stores.plugins);
  stores.music_recents = std::make_shared<music::SqliteRecentsStore>(db);
  stores.music_favorites = std::make_shared<music::SqliteFavoritesStore>(db);
  // The moves come last: a move any earlier would hand a null db to the stores still to be built.
  stores.db = std::move(db);
  stores.clock = std::move(clock);
  return stores;
}

std::shared_ptr<Core> build_core(std::shared_ptr<store::SqliteStore> db,
                                 std::shared_ptr<const Clock> clock) {
  return std::make_shared<Core>(make_core_stores(std::move(db), std::move(clock)));
}

// Seeding needs both db and clock, and build_core takes both over, so the order of these steps is
// fixed. The clock must not be null, as seeding dereferences it.
Result<OpenedStore> open_store(store::Connection migrated, std::shared_ptr<const Clock> clock) {
  auto db = std::make_shared<store::SqliteStore>(std::move(migrated));
  if (auto seeded = db::seed_default_board(*db, *clock); !seeded) {
    return fail(std::move(seeded).error());
  }
  auto core = build_core(std::move(db), std::move(clock));
  // A failure here comes after the seeding transaction has ended, so this function drops the new
  // Core but leaves the seeded board in the database.
  auto synced = sync_builtin_plugin_records(*core);
  if (!synced) return fail(std::move(synced).error());
  return OpenedStore{std::move(core), std::move(synced).value()};
}

Result<OpenedCore> open_core(const std::filesystem::path& data_dir,
                             std::shared_ptr<const Clock> clock,
                             const db::MigratedHook& on_migrated) {
  // on_migrated is used up inside this call, before seeding and before a Core exists, so a hook
  // cannot count on either.
  auto opened = db::open_database(data_dir, on_migrated);
  if (!opened) return fail(std::move(opened).error());
  // Only the connection is moved out of opened; its report stays behind and is handed on in the
  // return below.
  auto store = open_store(std::move(opened->connection), std::move(clock));
  if (!store) return fail(std::move(store).error());
  return OpenedCore{std::move(store->core), std::move(opened->report), std::move(store->rewritten_builtins)};
}

}  // namespace tobri::core
