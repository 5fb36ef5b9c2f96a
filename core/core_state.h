// Core, the shared state that command handlers receive: the core services in
// their fixed order, then the SqliteStore itself; and the start-up path that
// opens, migrates and seeds the database and builds it.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "core/agents/agent_service.h"
#include "core/alarms/alarm_plugins.h"
#include "core/alarms/alarm_service.h"
#include "core/alarms/alarm_store.h"
#include "core/appearance/appearance_service.h"
#include "core/appearance/appearance_store.h"
#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/board/plugin_lookup.h"
#include "core/board/widget_service.h"
#include "core/board/widget_store.h"
#include "core/db/migrate.h"
#include "core/db/open.h"
#include "core/music/music_service.h"
#include "core/music/music_store.h"
#include "core/notes/note_service.h"
#include "core/notes/note_store.h"
#include "core/plugins/plugin_service.h"
#include "core/plugins/plugin_settings.h"
#include "core/plugins/plugin_store.h"
#include "core/settings/settings_service.h"
#include "core/settings/settings_store.h"
#include "core/stats/stats_service.h"
#include "core/stats/stats_store.h"
#include "core/store/connection.h"
#include "core/store/sqlite_store.h"
#include "core/tasks/task_service.h"
#include "core/tasks/task_store.h"
#include "core/timer/timer_service.h"
#include "core/timer/timer_stores.h"

namespace tobri::core {

// The handles the services are built over: one per store interface, each
// answered by the one SqliteStore, and the one clock. A new store interface
// is one field here and one line in make_core_stores.
struct CoreStores {
  std::shared_ptr<store::SqliteStore> db;
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<settings::SettingsStore> settings;
  std::shared_ptr<appearance::AppearanceStore> appearance;
  std::shared_ptr<board::WidgetStore> widgets;
  // The plug-in widget sizes, answered by the plug-in store.
  std::shared_ptr<const board::PluginLookup> plugin_lookup;
  std::shared_ptr<tasks::TaskStore> tasks;
  std::shared_ptr<notes::NoteStore> notes;
  std::shared_ptr<plugins::PluginStore> plugins;
  std::shared_ptr<stats::StatsStore> stats;
  std::shared_ptr<timer::TimerStateStore> timer_states;
  std::shared_ptr<timer::TimerSessionStore> timer_sessions;
  std::shared_ptr<core::alarms::AlarmStore> alarms;
  // What the alarms read of the installed plug-ins.
  std::shared_ptr<const core::alarms::AlarmPlugins> alarm_plugins;
  // The recently played and the liked songs.
  std::shared_ptr<music::RecentsStore> music_recents;
  std::shared_ptr<music::FavoritesStore> music_favorites;
};

CoreStores make_core_stores(std::shared_ptr<store::SqliteStore> db,
                            std::shared_ptr<const Clock> clock);

// Built once at start-up, shared by reference counting (background threads
// take their own reference) and never rebuilt. The services are built in
// declaration order from the handles; adding a service is one member line
// below, in its place in the order. Safe from any thread as far as each
// service is.
class Core {
 public:
  explicit Core(CoreStores stores) : stores_(std::move(stores)) {}
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

 private:
  const CoreStores stores_;  // first: every member below is built from it

 public:
  // 1. Settings (the settings table).
  settings::SettingsService settings{stores_.settings, stores_.clock};
  // 2. Appearance: the style settings, display pill styles and saved themes.
  appearance::AppearanceService appearance{stores_.appearance, stores_.settings, stores_.clock};
  // 3. The board: where widgets go and how they move (widgets, widget_pins).
  board::WidgetService widgets{stores_.widgets, stores_.plugin_lookup, stores_.clock};
  // 4. The tasks of the tasks widgets, the current task and the day-start hour.
  core::tasks::TaskService tasks{stores_.tasks, stores_.widgets, stores_.settings, stores_.clock};
  // 5. The note pages of the notes widgets.
  core::notes::NoteService notes{stores_.notes, stores_.widgets, stores_.clock};
  // 6. The focus timer: its state, settings, sessions and the timer lock.
  core::timer::TimerService timer{stores_.timer_states, stores_.timer_sessions, stores_.settings, stores_.clock};
  // 7. Installed plug-ins: install, checks, look-ups, storage and the pill.
  core::plugins::PluginService plugins{stores_.plugins, stores_.widgets, stores_.clock};
  // 8. Plug-in setting values (settings under "plugin_settings/<id>").
  core::plugins::PluginSettingsService plugin_settings{stores_.plugins, stores_.settings, stores_.clock};
  // 9. Plug-in stats (stat_events, stat_days).
  core::stats::StatsService stats{stores_.stats, stores_.plugins, stores_.clock};
  // 10. Plug-in alarms (plugin_alarms) and their tick.
  core::alarms::AlarmService alarms{stores_.alarms, stores_.alarm_plugins, stores_.clock};
  // 11. The music lists: liked songs (music_favorites) and recently played
  // songs (music_recents).
  core::music::MusicService music{stores_.music_recents, stores_.music_favorites, stores_.clock};
  // 12. The agent settings and the local agent token (agents.settings, agents.token).
  core::agents::AgentService agents{stores_.settings, stores_.clock};

  // Last: the store itself, for the one-time flush before exit.
  const std::shared_ptr<store::SqliteStore> store = stores_.db;
};

// Wraps nothing and seeds nothing: builds the services over an existing store.
std::shared_ptr<Core> build_core(std::shared_ptr<store::SqliteStore> db,
                                 std::shared_ptr<const Clock> clock);

struct OpenedStore {
  std::shared_ptr<Core> core;
  // The built-in plug-ins' rows that did not read and were written again.
  std::vector<plugins::RewrittenBuiltin> rewritten_builtins;
};

// The last step of the open, on the migrated connection: seeds the default
// board of a first run (db::seed_default_board), makes the connection the one
// SqliteStore, builds Core, and then brings the built-in plug-in records up
// to date, each by its own install outside the seeding transaction. The
// first failure is returned; a seeding failure is rolled back.
Result<OpenedStore> open_store(store::Connection migrated, std::shared_ptr<const Clock> clock);

struct OpenedCore {
  std::shared_ptr<Core> core;
  db::DatabaseOpenReport report;  // path, found version, backup, migration
  // The built-in plug-ins' rows that did not read and were written again,
  // for the caller to log.
  std::vector<plugins::RewrittenBuiltin> rewritten_builtins;
};

// The whole open of the set-up hook: db::open_database on the app data
// folder, then open_store. on_migrated is handed to the migration runner.
Result<OpenedCore> open_core(const std::filesystem::path& data_dir,
                             std::shared_ptr<const Clock> clock,
                             const db::MigratedHook& on_migrated = {});

}  // namespace tobri::core
