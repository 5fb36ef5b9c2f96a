// The 24 migrations of tobri.db. Every table is STRICT; a column added by a
// later migration lands after the columns of its table's first definition.
// Tables are rebuilt (create new, copy, drop old, rename) where a column has
// to go; foreign keys are off while the runner applies these.
#include "core/db/migrations.h"

#include <array>

namespace tobri::core::db {
namespace {

// Holds the SQL that builds the schema step by step, as an array the runner indexes by version
// number. Order matters: later scripts add columns to, copy from or drop tables that earlier ones
// made. The scripts contain no BEGIN or COMMIT, because the runner wraps the pending ones in a
// single transaction. A database past a given version does not run that script again, so a schema
// change belongs in a new entry at the end, not in an edit of an old one.
constexpr std::string_view kMigration1 = R"sql(
CREATE TABLE tasks (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  done INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0
) STRICT;
CREATE INDEX tasks_live_position ON tasks (deleted, position);
CREATE TABLE notes (
  id TEXT PRIMARY KEY,
  body TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0
) STRICT;
CREATE TABLE timer_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  status TEXT NOT NULL,
  duration_ms INTEGER NOT NULL,
  remaining_ms INTEGER NOT NULL,
  ends_at_ms INTEGER,
  updated_at INTEGER NOT NULL
) STRICT;
)sql";

// The new widget_id columns are NULL in existing rows, meaning no widget, and a NULL reference
// passes the foreign key check. These references name the table widgets, so the later rebuilds
// have to end with a table of that name. workspaces and widgets.workspace_id last until migration
// 5.
constexpr std::string_view kMigration2 = R"sql(
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at INTEGER NOT NULL
) STRICT;
CREATE TABLE workspaces (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  position INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0
) STRICT;
CREATE TABLE widgets (
  id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL REFERENCES workspaces (id),
  kind TEXT NOT NULL,
  size TEXT NOT NULL,
  col INTEGER NOT NULL,
  row INTEGER NOT NULL,
  config TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0
) STRICT;
CREATE INDEX widgets_live_workspace ON widgets (workspace_id, deleted);
ALTER TABLE tasks ADD COLUMN widget_id TEXT REFERENCES widgets (id);
CREATE INDEX tasks_live_widget ON tasks (widget_id, deleted, position);
ALTER TABLE notes ADD COLUMN widget_id TEXT REFERENCES widgets (id);
CREATE INDEX notes_live_widget ON notes (widget_id, deleted);
)sql";

// Nullable and without a default, so a timer row that already exists simply gets NULL.
constexpr std::string_view kMigration3 = R"sql(
ALTER TABLE timer_state ADD COLUMN finished_at_ms INTEGER;
)sql";

// pill_presets is moved into theme_presets and dropped by migration 7, while pill_display_styles
// stays. The latter has display as its key, so there is at most one style per display.
constexpr std::string_view kMigration4 = R"sql(
CREATE TABLE pill_presets (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  style TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0
) STRICT;
CREATE TABLE pill_display_styles (
  display TEXT PRIMARY KEY,
  style TEXT NOT NULL,
  updated_at INTEGER NOT NULL
) STRICT;
)sql";

// One board instead of workspaces. The kept workspace is the active one when
// it is live, else the first live one by (position, id), else none; with none,
// "IS NOT" matches every widget, so everything tied to a widget goes.
constexpr std::string_view kMigration5 = R"sql(
WITH chosen (id) AS (
  SELECT id FROM workspaces WHERE deleted = 0
  ORDER BY id IS (SELECT value FROM settings WHERE key = 'workspaces.active') DESC, position, id
  LIMIT 1
)
UPDATE tasks SET deleted = 1, updated_at = unixepoch() * 1000
WHERE deleted = 0
  AND widget_id IN (SELECT id FROM widgets WHERE workspace_id IS NOT (SELECT id FROM chosen));
WITH chosen (id) AS (
  SELECT id FROM workspaces WHERE deleted = 0
  ORDER BY id IS (SELECT value FROM settings WHERE key = 'workspaces.active') DESC, position, id
  LIMIT 1
)
UPDATE notes SET deleted = 1, updated_at = unixepoch() * 1000
WHERE deleted = 0
  AND widget_id IN (SELECT id FROM widgets WHERE workspace_id IS NOT (SELECT id FROM chosen));
WITH chosen (id) AS (
  SELECT id FROM workspaces WHERE deleted = 0
  ORDER BY id IS (SELECT value FROM settings WHERE key = 'workspaces.active') DESC, position, id
  LIMIT 1
)
UPDATE widgets SET deleted = 1, updated_at = unixepoch() * 1000
WHERE deleted = 0 AND workspace_id IS NOT (SELECT id FROM chosen);
CREATE TABLE widgets_rebuilt (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  size TEXT NOT NULL,
  col INTEGER NOT NULL,
  row INTEGER NOT NULL,
  config TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0
) STRICT;
INSERT INTO widgets_rebuilt (id, kind, size, col, row, config, created_at, updated_at, deleted)
  SELECT id, kind, size, col, row, config, created_at, updated_at, deleted FROM widgets;
DROP TABLE widgets;
ALTER TABLE widgets_rebuilt RENAME TO widgets;
CREATE INDEX widgets_live ON widgets (deleted);
DROP TABLE workspaces;
DELETE FROM settings WHERE key = 'workspaces.active';
)sql";

// Has the same columns as pill_presets, which lets migration 7 copy both tables with two nearly
// identical statements.
constexpr std::string_view kMigration6 = R"sql(
CREATE TABLE panel_presets (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  style TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0
) STRICT;
)sql";

// Merges both preset tables into one, each old style filling its half of the theme and an empty
// object the other. A panel style {"blur":3} becomes {"pill":{},"panel":{"blur":3}}. json(style)
// is needed to nest the style as an object, as plain text would be stored as a quoted string; it
// also raises an error on malformed JSON and so stops the migration. Soft-deleted presets are
// copied with their flag. Ids must differ between the two sources, since they now share one
// primary key.
constexpr std::string_view kMigration7 = R"sql(
CREATE TABLE theme_presets (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  theme TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0
) STRICT;
INSERT INTO theme_presets (id, name, theme, created_at, updated_at, deleted)
  SELECT id, name, json_object('pill', json(style), 'panel', json_object()),
         created_at, updated_at, deleted
  FROM pill_presets;
INSERT INTO theme_presets (id, name, theme, created_at, updated_at, deleted)
  SELECT id, name, json_object('pill', json_object(), 'panel', json(style)),
         created_at, updated_at, deleted
  FROM panel_presets;
DROP TABLE pill_presets;
DROP TABLE panel_presets;
)sql";

// Sizes become cell rectangles on the 12 x 6 grid: positions scale by 3,
// 'S' is 3 x 3, 'M' 6 x 3 and 'L' 6 x 6.
constexpr std::string_view kMigration8 = R"sql(
CREATE TABLE widgets_rebuilt (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,
  col INTEGER NOT NULL,
  row INTEGER NOT NULL,
  w INTEGER NOT NULL,
  h INTEGER NOT NULL,
  config TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0
) STRICT;
INSERT INTO widgets_rebuilt (id, kind, col, row, w, h, config, created_at, updated_at, deleted)
  SELECT id, kind, col * 3, row * 3,
         CASE WHEN size IN ('M', 'L') THEN 6 ELSE 3 END,
         CASE WHEN size = 'L' THEN 6 ELSE 3 END,
         config, created_at, updated_at, deleted
  FROM widgets;
DROP TABLE widgets;
ALTER TABLE widgets_rebuilt RENAME TO widgets;
CREATE INDEX widgets_live ON widgets (deleted);
)sql";

// A NOT NULL column can be added to an existing table just with a non-null default, and the first
// UPDATE then replaces that default in each row. created_at is in milliseconds and 'unixepoch'
// expects seconds, hence the division by 1000. The day follows the time zone of the machine at the
// moment of migrating. For finished tasks the last update stands in as the done time, since no
// better time was stored; updated_at itself is left as it was.
constexpr std::string_view kMigration9 = R"sql(
ALTER TABLE tasks ADD COLUMN day TEXT NOT NULL DEFAULT '';
ALTER TABLE tasks ADD COLUMN done_at INTEGER;
UPDATE tasks SET day = date(created_at / 1000, 'unixepoch', 'localtime');
UPDATE tasks SET done_at = updated_at WHERE done = 1;
CREATE INDEX tasks_live_widget_day ON tasks (widget_id, deleted, day);
)sql";

// A plain column without REFERENCES, so the reference check after migrating does not look at it.
constexpr std::string_view kMigration10 = R"sql(
ALTER TABLE timer_state ADD COLUMN task_id TEXT;
)sql";

// phase and rounds are NOT NULL and need defaults for the row that may already exist; focus_ms is
// nullable and starts as NULL.
constexpr std::string_view kMigration11 = R"sql(
ALTER TABLE timer_state ADD COLUMN phase TEXT NOT NULL DEFAULT 'focus';
ALTER TABLE timer_state ADD COLUMN rounds INTEGER NOT NULL DEFAULT 0;
ALTER TABLE timer_state ADD COLUMN focus_ms INTEGER;
)sql";

// The index leads with deleted and then ended_at, so the live sessions lie together in order of
// their end. task_id carries no REFERENCES, which lets a session outlast its task. estimate is
// NULL for tasks that exist already.
constexpr std::string_view kMigration12 = R"sql(
CREATE TABLE timer_sessions (
  id TEXT PRIMARY KEY,
  phase TEXT NOT NULL,
  outcome TEXT NOT NULL,
  started_at INTEGER NOT NULL,
  ended_at INTEGER NOT NULL,
  elapsed_ms INTEGER NOT NULL,
  planned_ms INTEGER NOT NULL,
  task_id TEXT,
  note TEXT,
  updated_at INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0
) STRICT;
CREATE INDEX timer_sessions_live_ended ON timer_sessions (deleted, ended_at);
ALTER TABLE tasks ADD COLUMN estimate INTEGER;
)sql";

// Separate from deleted, so a note can be archived and still live. Existing notes get NULL.
constexpr std::string_view kMigration13 = R"sql(
ALTER TABLE notes ADD COLUMN archived_at INTEGER;
)sql";

// The unique index covers live rows alone, so a soft-deleted entry does not block a new one with
// the same plugin, widget and key. widget_id is NOT NULL there because a unique index treats NULLs
// as distinct and would let duplicates through. plugin_pill is keyed by plugin_id, which limits
// each plugin to one row. Existing widgets get a NULL plugin_id.
constexpr std::string_view kMigration14 = R"sql(
ALTER TABLE widgets ADD COLUMN plugin_id TEXT;
CREATE TABLE plugins (
  id TEXT PRIMARY KEY,
  manifest TEXT NOT NULL,
  source TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  installed_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0
) STRICT;
CREATE TABLE plugin_storage (
  id TEXT PRIMARY KEY,
  plugin_id TEXT NOT NULL,
  widget_id TEXT NOT NULL DEFAULT '',
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0
) STRICT;
CREATE UNIQUE INDEX plugin_storage_live_key ON plugin_storage (plugin_id, widget_id, key)
  WHERE deleted = 0;
CREATE TABLE plugin_pill (
  plugin_id TEXT PRIMARY KEY,
  claim TEXT NOT NULL,
  expires_at INTEGER,
  updated_at INTEGER NOT NULL
) STRICT;
)sql";

// The two-column key allows one state per plugin and permission, so a changed decision has to
// replace the row. Neither table has a deleted column: removing a row here means a real DELETE.
constexpr std::string_view kMigration15 = R"sql(
CREATE TABLE plugin_grants (
  plugin_id TEXT NOT NULL,
  permission TEXT NOT NULL,
  state TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (plugin_id, permission)
) STRICT;
CREATE TABLE plugin_files (
  handle TEXT PRIMARY KEY,
  plugin_id TEXT NOT NULL,
  path TEXT NOT NULL,
  name TEXT NOT NULL,
  size INTEGER NOT NULL,
  picked_at INTEGER NOT NULL
) STRICT;
CREATE INDEX plugin_files_plugin ON plugin_files (plugin_id);
)sql";

// Nullable text, so plugins installed before this step start with NULL.
constexpr std::string_view kMigration16 = R"sql(
ALTER TABLE plugins ADD COLUMN blocked TEXT;
)sql";

// stat_events can hold several rows for the same plugin, metric and day, while the key of
// stat_days permits one value for each such triple. Nothing is copied between them here. STRICT
// stores an integer written to a REAL column as a floating-point value.
constexpr std::string_view kMigration17 = R"sql(
CREATE TABLE stat_events (
  id TEXT PRIMARY KEY,
  plugin_id TEXT NOT NULL,
  metric TEXT NOT NULL,
  day TEXT NOT NULL,
  value REAL NOT NULL,
  at INTEGER NOT NULL
) STRICT;
CREATE INDEX stat_events_day ON stat_events (day);
CREATE INDEX stat_events_metric_at ON stat_events (plugin_id, metric, at);
CREATE TABLE stat_days (
  plugin_id TEXT NOT NULL,
  metric TEXT NOT NULL,
  day TEXT NOT NULL,
  value REAL NOT NULL,
  PRIMARY KEY (plugin_id, metric, day)
) STRICT;
)sql";

// Keys need to be unique within one plugin, not across plugins. The index puts state before
// next_at, so the alarms of one state can be read in order of their next time without a sort.
constexpr std::string_view kMigration18 = R"sql(
CREATE TABLE plugin_alarms (
  plugin_id TEXT NOT NULL,
  key TEXT NOT NULL,
  at INTEGER NOT NULL,
  title TEXT NOT NULL,
  body TEXT,
  repeat_every_ms INTEGER,
  max_repeats INTEGER NOT NULL,
  repeats INTEGER NOT NULL,
  next_at INTEGER NOT NULL,
  ringing_since INTEGER,
  state TEXT NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (plugin_id, key)
) STRICT;
CREATE INDEX plugin_alarms_state_next ON plugin_alarms (state, next_at);
)sql";

// Alarms that exist already become not completable and not completed, with no start time.
constexpr std::string_view kMigration19 = R"sql(
ALTER TABLE plugin_alarms ADD COLUMN starts_at INTEGER;
ALTER TABLE plugin_alarms ADD COLUMN completable INTEGER NOT NULL DEFAULT 0;
ALTER TABLE plugin_alarms ADD COLUMN completed INTEGER NOT NULL DEFAULT 0;
)sql";

// The default of 0 keeps existing alarms out of full screen.
constexpr std::string_view kMigration20 = R"sql(
ALTER TABLE plugin_alarms ADD COLUMN full_screen INTEGER NOT NULL DEFAULT 0;
)sql";

// Unlike plugin_storage_live_key, the UNIQUE on video_id covers soft-deleted rows as well. A video
// whose row is marked deleted still holds its place, so adding it again has to reuse that row.
constexpr std::string_view kMigration21 = R"sql(
CREATE TABLE music_recents (
  id TEXT PRIMARY KEY,
  video_id TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL,
  artist TEXT NOT NULL,
  art_url TEXT,
  duration_ms INTEGER,
  played_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0
) STRICT;
CREATE INDEX music_recents_live_played ON music_recents (deleted, played_at);
)sql";

// Puts the widgets of older databases on page 0.
constexpr std::string_view kMigration22 = R"sql(
ALTER TABLE widgets ADD COLUMN page INTEGER NOT NULL DEFAULT 0;
)sql";

// widget_id is the primary key, so a widget has at most one pin. It has no REFERENCES clause, so a
// pin left behind by a removed widget does not count as a broken reference.
constexpr std::string_view kMigration23 = R"sql(
CREATE TABLE widget_pins (
  widget_id TEXT PRIMARY KEY,
  layer TEXT NOT NULL,
  x INTEGER NOT NULL,
  y INTEGER NOT NULL,
  w INTEGER NOT NULL,
  h INTEGER NOT NULL,
  holds_slot INTEGER NOT NULL DEFAULT 1,
  updated_at INTEGER NOT NULL
) STRICT;
)sql";

// The same shape as music_recents with liked_at in place of played_at, and the same rule that a
// soft-deleted row keeps its video_id. A video can stand in both tables, as they are not linked.
constexpr std::string_view kMigration24 = R"sql(
CREATE TABLE music_favorites (
  id TEXT PRIMARY KEY,
  video_id TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL,
  artist TEXT NOT NULL,
  art_url TEXT,
  duration_ms INTEGER,
  liked_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0
) STRICT;
CREATE INDEX music_favorites_live_liked ON music_favorites (deleted, liked_at);
)sql";

// A new migration needs its constant, an entry at the end of this list and a kSchemaVersion one
// higher, in the same change. More entries than the constant do not compile, but fewer do: the
// rest are filled with blank text, and the runner would raise the version without changing the
// schema.
constexpr std::array<std::string_view, kSchemaVersion> kMigrations = {
    kMigration1,  kMigration2,  kMigration3,  kMigration4,  kMigration5,  kMigration6,
    kMigration7,  kMigration8,  kMigration9,  kMigration10, kMigration11, kMigration12,
    kMigration13, kMigration14, kMigration15, kMigration16, kMigration17, kMigration18,
    kMigration19, kMigration20, kMigration21, kMigration22, kMigration23, kMigration24,
};

}  // namespace

// The span points into a constant with static storage, so it stays valid for the life of the
// program and callers need not copy it.
std::span<const std::string_view> migrations() { return kMigrations; }

}  // namespace tobri::core::db
