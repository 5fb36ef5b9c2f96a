// Building Core: the store handles, the seeding that precedes it and the
// open that produces it.
#include "core/core_state.h"

#include <utility>

#include "core/appearance/sqlite_appearance_store.h"
#include "core/board/sqlite_widget_store.h"
#include "core/db/seed.h"
#include "core/notes/sqlite_note_store.h"
#include "core/settings/sqlite_settings_store.h"
#include "core/tasks/sqlite_task_store.h"

namespace tobri::core {
namespace {

// The records of the built-in plug-ins (tasks, timer, notes, media) are
// installed or refreshed here, after the services are built, once the
// plug-in store and PluginService exist. Until then there is nothing to do.
Status sync_builtin_plugin_records(Core& /*core*/) { return Ok{}; }

}  // namespace

CoreStores make_core_stores(std::shared_ptr<store::SqliteStore> db,
                            std::shared_ptr<const Clock> clock) {
  CoreStores stores;
  stores.settings = std::make_shared<settings::SqliteSettingsStore>(db);
  stores.appearance = std::make_shared<appearance::SqliteAppearanceStore>(db);
  stores.widgets = std::make_shared<board::SqliteWidgetStore>(db);
  stores.plugin_lookup = std::make_shared<board::NoInstalledPlugins>();
  stores.tasks = std::make_shared<tasks::SqliteTaskStore>(db);
  stores.notes = std::make_shared<notes::SqliteNoteStore>(db);
  stores.db = std::move(db);
  stores.clock = std::move(clock);
  return stores;
}

std::shared_ptr<Core> build_core(std::shared_ptr<store::SqliteStore> db,
                                 std::shared_ptr<const Clock> clock) {
  return std::make_shared<Core>(make_core_stores(std::move(db), std::move(clock)));
}

Result<std::shared_ptr<Core>> open_store(store::Connection migrated,
                                         std::shared_ptr<const Clock> clock) {
  auto db = std::make_shared<store::SqliteStore>(std::move(migrated));
  if (auto seeded = db::seed_default_board(*db, *clock); !seeded) {
    return fail(std::move(seeded).error());
  }
  auto core = build_core(std::move(db), std::move(clock));
  if (auto synced = sync_builtin_plugin_records(*core); !synced) {
    return fail(std::move(synced).error());
  }
  return core;
}

Result<OpenedCore> open_core(const std::filesystem::path& data_dir,
                             std::shared_ptr<const Clock> clock,
                             const db::MigratedHook& on_migrated) {
  auto opened = db::open_database(data_dir, on_migrated);
  if (!opened) return fail(std::move(opened).error());
  auto core = open_store(std::move(opened->connection), std::move(clock));
  if (!core) return fail(std::move(core).error());
  return OpenedCore{std::move(*core), std::move(opened->report)};
}

}  // namespace tobri::core
