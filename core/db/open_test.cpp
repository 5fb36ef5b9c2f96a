// The database open on real files in a temporary app data folder: the
// connection's settings, the version rules, the backup before migrating and
// what a refused open leaves behind.
#include "core/db/open.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "core/base/testing/temp_dir.h"
#include "core/db/backup.h"
#include "core/db/testing/fixture.h"

namespace tobri::core::db {
namespace {

namespace fs = std::filesystem;
using core::testing::TempDir;
using testing::checked;
using testing::database_at_version;
using testing::dump;
using testing::exec;
using testing::query_int;
using testing::query_text;
using testing::set_user_version;

// Drives open_database against real files in temporary folders and checks the returned report
// together with what is left on disk. The fixture takes the database and backup paths from the
// same functions the open uses, so a test can plant a stale file or a folder exactly where the
// open will look. A test that needs an existing database builds it first and lets that connection
// close before the open runs. After several of the refusals the file is opened again, or its bytes
// are compared, to show that nothing was migrated.
std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// GoogleTest builds a new fixture object for each test, so dir_ is a fresh folder and no file
// carries over between tests.
class OpenDatabaseTest : public ::testing::Test {
 protected:
  std::string db_file() const { return database_path(dir_.path()).string(); }
  std::string backup_file(uint32_t v) const {
    return backup_path_for_version(database_path(dir_.path()), v).string();
  }

  // A version-7 database holding one widget of the old size 'M' at (1, 1).
  void make_version_7() {
    // The connection closes when this function returns, so the open under test is not competing
    // with a second one.
    auto c = database_at_version(db_file(), 7);
    exec(c,
         "INSERT INTO widgets (id, kind, size, col, row, created_at, updated_at) "
         "VALUES ('w1', 'tasks', 'M', 1, 1, 100, 200)");
  }

  TempDir dir_;
};

TEST_F(OpenDatabaseTest, ANewFolderGetsAMigratedDatabaseWithItsConnectionSettings) {
  std::vector<uint32_t> announced;
  auto opened = open_database(dir_.path(), [&](uint32_t v) { announced.push_back(v); });
  ASSERT_TRUE(opened) << opened.error().debug();
  auto& c = opened->connection;

  EXPECT_EQ(opened->report.path, dir_.path() / "tobri.db");
  EXPECT_EQ(opened->report.found_version, 0u);
  EXPECT_FALSE(opened->report.backup);
  EXPECT_TRUE(opened->report.migration.migrated());
  // The hook hears the version reached, once, and not each step on the way from 0 to 24.
  EXPECT_EQ(announced, std::vector<uint32_t>{24});
  EXPECT_EQ(query_text(c, "PRAGMA journal_mode"), "wal");
  // This setting and the next two belong to the connection, unlike WAL mode, which is stored in
  // the file. They must be read through the connection that open_database returned.
  EXPECT_EQ(query_int(c, "PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(query_int(c, "PRAGMA busy_timeout"), 5000);
  EXPECT_EQ(query_int(c, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(query_int(c, "PRAGMA user_version"), 24);
  // 0 means writable; a read-only database would give 1, and an unknown database name -1.
  EXPECT_EQ(sqlite3_db_readonly(c.handle(), "main"), 0);
  for (const auto& name : files_in(dir_.path())) EXPECT_EQ(name.find(".bak"), std::string::npos);
}

TEST_F(OpenDatabaseTest, Version7IsBackedUpThenMigrated) {
  make_version_7();
  {
    // The inner scope closes the stream, so the text is on disk before the open. VACUUM INTO
    // refuses a target that is not empty, so the open can only succeed if this file is removed
    // first.
    std::ofstream stale(backup_file(7));
    stale << "left over from an earlier attempt";
  }

  auto opened = open_database(dir_.path());
  ASSERT_TRUE(opened) << opened.error().debug();

  EXPECT_EQ(opened->report.found_version, 7u);
  EXPECT_EQ(opened->report.backup, fs::path(backup_file(7)));
  EXPECT_EQ(opened->report.migration.from_version, 7u);
  // The widget of size 'M' at (1, 1) is now a 6 x 3 rectangle at (3, 3).
  EXPECT_EQ(dump(opened->connection, "SELECT id, col, row, w, h, page FROM widgets"),
            "w1|3|3|6|3|0\n");

  // The stale file was replaced by a copy of the database as it was.
  auto backup = checked(store::Connection::open(backup_file(7)));
  // The copy is taken before the migrations, so it keeps version 7 and the size column that the
  // current schema no longer has.
  EXPECT_EQ(query_int(backup, "PRAGMA user_version"), 7);
  EXPECT_EQ(dump(backup, "SELECT id, size, col, row FROM widgets"), "w1|M|1|1\n");
}

// Version 24 is not below kSchemaVersion, so the backup is skipped. migrate_database is still
// called, but has nothing to do and leaves the hook alone.
TEST_F(OpenDatabaseTest, AtTheCurrentVersionNothingIsCopiedOrMigrated) {
  { auto c = database_at_version(db_file(), 24); }
  bool announced = false;

  auto opened = open_database(dir_.path(), [&](uint32_t) { announced = true; });
  ASSERT_TRUE(opened) << opened.error().debug();

  EXPECT_FALSE(opened->report.backup);
  EXPECT_FALSE(opened->report.migration.migrated());
  EXPECT_FALSE(announced);
  EXPECT_FALSE(fs::exists(backup_file(24)));
}

TEST_F(OpenDatabaseTest, BrokenReferencesAtVersion24AreRefused) {
  {
    auto c = database_at_version(db_file(), 24);
    exec(c,
         "INSERT INTO tasks (id, title, position, created_at, updated_at, widget_id) "
         "VALUES ('t1', 'a', 0, 1, 1, 'gone')");
  }

  // The file is already at version 24, so this shows that references are checked even when no
  // migration is due. The one task pointing at 'gone' gives the count 1 in the message.
  auto opened = open_database(dir_.path());

  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), CoreError::Kind::InvalidState);
  EXPECT_EQ(opened.error().display(), "database has 1 broken references after migrating");
}

TEST_F(OpenDatabaseTest, ANewerSchemaIsRefusedAndLeftAlone) {
  {
    auto c = database_at_version(db_file(), 24);
    set_user_version(c, 25);
  }

  auto opened = open_database(dir_.path());

  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), CoreError::Kind::DatabaseTooNew);
  EXPECT_EQ(opened.error().display(),
            "this data was saved by a newer version of Tobri (schema 25, this version "
            "supports 24)");
  // The version check comes before the backup step, so no copy named for version 25 may exist.
  EXPECT_FALSE(fs::exists(backup_file(25)));
  auto c = checked(store::Connection::open(db_file()));
  EXPECT_EQ(query_int(c, "PRAGMA user_version"), 25);
}

// Every file of the folder with its bytes.
std::map<std::string, std::string> contents_of(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // The empty braces make the end-of-stream iterator, so the whole file is read, zero bytes
    // included.
    files[entry.path().filename()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

// The files whose bytes differ between two readings of a folder, or that
// are in only one of them.
std::set<std::string> changed_files(const std::map<std::string, std::string>& before,
                                    const std::map<std::string, std::string>& after) {
  std::set<std::string> changed;
  // The first pass finds files that changed or vanished, the second those that appeared, such as a
  // new -wal or -shm file.
  for (const auto& [name, bytes] : before) {
    if (auto now = after.find(name); now == after.end() || now->second != bytes) changed.insert(name);
  }
  for (const auto& [name, bytes] : after) {
    if (!before.contains(name)) changed.insert(name);
  }
  return changed;
}

// A refused version is seen before the journal mode is switched, which would
// rewrite the header of a database in rollback-journal mode.
TEST_F(OpenDatabaseTest, ARefusedSchemaLeavesEveryFileByteForByte) {
  struct Case {
    int64_t version;
    CoreError::Kind kind;
    std::string display;
  };
  // The two negative versions are the ends of their range: -1 is nearest to zero and -2147483648
  // is the lowest value a signed 32-bit user_version can hold.
  const Case cases[] = {
      {26, CoreError::Kind::DatabaseTooNew,
       "this data was saved by a newer version of Tobri (schema 26, this version supports 24)"},
      {-1, CoreError::Kind::Migration, "migration error: the database has the negative schema version -1"},
      {-2147483648, CoreError::Kind::Migration,
       "migration error: the database has the negative schema version -2147483648"},
  };
  // Such a database may be in either journal mode.
  for (const Case& c : cases) {
    for (const char* journal : {"DELETE", "WAL"}) {
      SCOPED_TRACE(std::string(journal) + " " + std::to_string(c.version));
      TempDir dir;
      {
        auto db = database_at_version(database_path(dir.path()).string(), 24);
        exec(db, std::string("PRAGMA journal_mode = ") + journal);
        set_user_version(db, c.version);
      }
      // Taken after db has closed, so no write is pending. The second reading likewise follows the
      // failed open, whose connection is gone by then.
      const auto before = contents_of(dir.path());

      auto opened = open_database(dir.path());

      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().kind(), c.kind);
      EXPECT_EQ(opened.error().display(), c.display);
      EXPECT_EQ(changed_files(before, contents_of(dir.path())), std::set<std::string>{});
    }
  }
}

TEST_F(OpenDatabaseTest, ANegativeVersionIsNotBackedUpAndFailsTheMigration) {
  {
    auto c = database_at_version(db_file(), 3);
    set_user_version(c, -1);
  }

  auto opened = open_database(dir_.path());

  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), CoreError::Kind::Migration);
  // The whole folder is searched, because a backup under any version number would be wrong here.
  for (const auto& name : files_in(dir_.path())) EXPECT_EQ(name.find(".bak"), std::string::npos);
  auto c = checked(store::Connection::open(db_file()));
  EXPECT_EQ(query_int(c, "PRAGMA user_version"), -1);
  // widgets_live is an index of the current schema that a version-3 database lacks, so 0 shows
  // that no migration ran.
  EXPECT_EQ(query_int(c, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'widgets_live'"), 0);
}

TEST_F(OpenDatabaseTest, AFolderInTheBackupsWayStopsTheOpenBeforeMigrating) {
  make_version_7();
  // remove_old_backup leaves folders alone, so this one stays in the way, the copy fails, and the
  // open ends before migrate_database.
  fs::create_directory(backup_file(7));

  auto opened = open_database(dir_.path());

  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), CoreError::Kind::Storage);
  EXPECT_TRUE(fs::is_directory(backup_file(7)));
  auto c = checked(store::Connection::open(db_file()));
  EXPECT_EQ(query_int(c, "PRAGMA user_version"), 7);
  EXPECT_EQ(dump(c, "SELECT id, size, col, row FROM widgets"), "w1|M|1|1\n");
}

TEST_F(OpenDatabaseTest, AFolderPathThatIsNotUtf8CannotBeOpened) {
  // The byte 0xFF occurs nowhere in valid UTF-8, so is_valid_utf8 rejects the path text.
  const fs::path bad = dir_.path() / std::string("data\xff");
  fs::create_directory(bad);

  auto opened = open_database(bad);

  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind(), CoreError::Kind::Storage);
  // Still empty: the path is checked before Connection::open could create a file.
  EXPECT_TRUE(fs::is_empty(bad));
}

TEST(BackupPathTest, AppendsTheVersionToTheDatabaseName) {
  // The suffix follows the whole file name, so .db stays and the backup lies beside the database.
  // The number is not padded.
  EXPECT_EQ(backup_path_for_version("/data/tobri.db", 23), fs::path("/data/tobri.db.v23.bak"));
  EXPECT_EQ(backup_path_for_version("/data/tobri.db", 1), fs::path("/data/tobri.db.v1.bak"));
}

}  // namespace
}  // namespace tobri::core::db
