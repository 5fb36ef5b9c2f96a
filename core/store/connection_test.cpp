// Connection and Statement on a real database file: values, failures and the
// statement cache.
#include "core/store/connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/base/testing/temp_dir.h"

namespace tobri::core::store {
namespace {

using testing::TempDir;

// The SQL text of every statement the engine holds for the connection: what
// is really prepared, whatever the cache believes.
std::vector<std::string> live_statements(sqlite3* db) {
  std::vector<std::string> out;
  // Passing nullptr asks for the handle's first statement, and each later call continues from the
  // one before. The texts are sorted afterwards so that tests can compare them without knowing the
  // engine's order.
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) {
    out.emplace_back(sqlite3_sql(s));
  }
  std::sort(out.begin(), out.end());
  return out;
}

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(dir_.file("test.db"));
    ASSERT_TRUE(opened) << opened.error().debug();
    conn_.emplace(std::move(*opened));
    // STRICT makes n refuse text, while the ANY column v stores each value with the type it was
    // bound with. The UNIQUE on name serves the constraint case further down.
    ASSERT_TRUE(db().execute_batch(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, v ANY, n INTEGER) STRICT;"));
  }
  Connection& db() { return *conn_; }

  // Declared before conn_, so the connection is destroyed first and closes its file while the
  // directory object still exists.
  TempDir dir_;
  std::optional<Connection> conn_;
};

TEST_F(ConnectionTest, ValuesRoundTripThroughBindAndColumns) {
  // The length is given because a plain literal would end at the NUL. It counts bytes: a, NUL, b
  // and the space are 4, and é takes 2 in UTF-8, which makes 6.
  const std::string text_with_nul("a\0b é", 6);
  const Blob blob{0x00, 0xff, 0x10};
  auto insert = db().prepare("INSERT INTO t (id, name, v) VALUES (?1, ?2, ?3)");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(insert->bind_all(1, text_with_nul, blob));
  ASSERT_TRUE(insert->run());
  // SQLite refuses new bindings on a statement that has been stepped and not reset, so each
  // further row needs this first.
  insert->reset();
  ASSERT_TRUE(insert->bind_all(int64_t{2}, "two", 2.5));
  ASSERT_TRUE(insert->run());
  insert->reset();
  // An empty optional and nullptr both bind NULL. Row 3 reads them back as empty optionals, while
  // plain column_text gives an empty string.
  ASSERT_TRUE(insert->bind_all(3, std::optional<std::string>(), nullptr));
  ASSERT_TRUE(insert->run());
  insert->reset();
  ASSERT_TRUE(insert->bind_all(4, std::optional<std::string>("four"), Blob{}));
  ASSERT_TRUE(insert->run());

  auto select = db().prepare("SELECT id, name, v FROM t ORDER BY id");
  ASSERT_TRUE(select);
  ASSERT_EQ(select->column_count(), 3);

  ASSERT_TRUE(*select->step());
  EXPECT_EQ(select->column_int64(0), 1);
  EXPECT_EQ(select->column_text(1), text_with_nul);
  EXPECT_EQ(select->column_blob(2), blob);

  ASSERT_TRUE(*select->step());
  EXPECT_EQ(select->column_text(1), "two");
  EXPECT_EQ(select->column_optional_double(2), 2.5);

  ASSERT_TRUE(*select->step());
  EXPECT_TRUE(select->column_is_null(1));
  EXPECT_EQ(select->column_optional_text(1), std::nullopt);
  EXPECT_EQ(select->column_optional_int64(2), std::nullopt);
  EXPECT_EQ(select->column_text(1), "");

  ASSERT_TRUE(*select->step());
  EXPECT_EQ(select->column_optional_text(1), "four");
  EXPECT_FALSE(select->column_is_null(2));  // an empty blob is not NULL
  EXPECT_TRUE(select->column_blob(2).empty());

  // The result has two layers: the outer one says that stepping worked, the inner one whether
  // there is a row. After the fourth row it is a success holding false.
  auto done = select->step();
  ASSERT_TRUE(done);
  EXPECT_FALSE(*done);
}

TEST_F(ConnectionTest, ExecuteAnswersChangedRows) {
  ASSERT_TRUE(db().execute("INSERT INTO t (name) VALUES (?1), (?2), (?3)", "a", "b", "c"));
  // Of a, b and c the condition leaves a and c, hence 2 changed rows. The update does not touch
  // the last insert rowid, which stays at 3 from the third inserted row.
  auto changed = db().execute("UPDATE t SET v = ?1 WHERE name <> ?2", 7, "b");
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 2);
  EXPECT_EQ(db().last_insert_rowid(), 3);
}

struct FailureCase {
  const char* name;
  std::string sql;
  int code;
  int extended_code;
  const char* message_part;
};

TEST_F(ConnectionTest, EngineFailuresBecomeStorageErrors) {
  ASSERT_TRUE(db().execute("INSERT INTO t (name) VALUES ('taken')"));
  // The first five failures come from the engine, some while preparing and some only while
  // running. The last two are raised by prepare_with itself, since SQLite accepts such texts
  // without an error.
  const FailureCase cases[] = {
      {"syntax", "SELEC 1", SQLITE_ERROR, SQLITE_ERROR, "syntax error"},
      {"unknown table", "SELECT * FROM nowhere", SQLITE_ERROR, SQLITE_ERROR, "no such table"},
      {"unique constraint", "INSERT INTO t (name) VALUES ('taken')", SQLITE_CONSTRAINT,
       SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: t.name"},
      {"strict type", "INSERT INTO t (n) VALUES ('x')", SQLITE_CONSTRAINT,
       SQLITE_CONSTRAINT_DATATYPE, "cannot store TEXT value in INTEGER column t.n"},
      {"text as row id", "INSERT INTO t (id) VALUES ('x')", SQLITE_MISMATCH, SQLITE_MISMATCH,
       "datatype mismatch"},
      {"two statements", "SELECT 1; SELECT 2", SQLITE_MISUSE, SQLITE_MISUSE,
       "more than one statement"},
      {"no statement", "  -- nothing\n", SQLITE_MISUSE, SQLITE_MISUSE, "no statement"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = db().execute(c.sql);
    ASSERT_FALSE(result);
    const auto* storage = result.error().get_if<CoreError::Storage>();
    ASSERT_NE(storage, nullptr) << result.error().debug();
    EXPECT_EQ(storage->error.code, c.code);
    EXPECT_EQ(storage->error.extended_code, c.extended_code);
    EXPECT_NE(result.error().display().find(c.message_part), std::string::npos)
        << result.error().display();
    // rfind with position 0 can only match at the start, so this checks the prefix.
    EXPECT_EQ(result.error().display().rfind("storage error: ", 0), 0u);
  }
}

// After the first semicolon the rest is not blank, so prepare_with compiles it too. A comment
// alone yields no statement, and the text is accepted.
TEST_F(ConnectionTest, TrailingCommentsAndSemicolonsAreOneStatement) {
  EXPECT_TRUE(db().execute("SELECT 1; -- done\n"));
}

TEST_F(ConnectionTest, BindingPastTheLastParameterFails) {
  auto stmt = db().prepare("SELECT ?1");
  ASSERT_TRUE(stmt);
  auto bound = stmt->bind_all(1, 2);
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().get_if<CoreError::Storage>()->error.code, SQLITE_RANGE);
}

TEST(ConnectionOpenTest, FailuresToOpenAreStorageErrors) {
  TempDir dir;
  {
    // The open flags create a missing file but not missing folders.
    auto missing_folder = Connection::open(dir.file("no/such/folder/x.db"));
    ASSERT_FALSE(missing_folder);
    EXPECT_EQ(missing_folder.error().get_if<CoreError::Storage>()->error.code, SQLITE_CANTOPEN);
  }
  {
    // open rejects this path before calling the engine, because c_str() would be read only up to
    // the NUL and a file named "a" would be opened.
    auto nul = Connection::open(dir.file("a") + std::string(1, '\0') + "b.db");
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().get_if<CoreError::Storage>()->error.code, SQLITE_CANTOPEN);
  }
  {
    std::ofstream(dir.file("junk.db")) << std::string(4096, 'x');
    auto junk = Connection::open(dir.file("junk.db"));
    ASSERT_TRUE(junk);  // the engine reads the file lazily
    // The query forces the first read of the file, where the missing database header is noticed.
    auto read = junk->execute("SELECT count(*) FROM sqlite_schema");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().get_if<CoreError::Storage>()->error.code, SQLITE_NOTADB);
  }
}

TEST_F(ConnectionTest, CacheKeepsSixteenAndDropsTheLeastRecentlyUsed) {
  // The borrowed statement goes back to the cache when the lambda returns, so each call counts as
  // one finished use.
  auto use = [&](const std::string& sql) {
    auto stmt = db().cached(sql);
    ASSERT_TRUE(stmt) << stmt.error().debug();
    ASSERT_TRUE((*stmt)->step());
  };
  std::vector<std::string> sqls;
  for (int i = 0; i < 17; ++i) sqls.push_back("SELECT " + std::to_string(i));

  // Afterwards 15 is at the front and 0 at the back. Using 0 again moves it to the front and
  // leaves 1 last, so 1 is the entry that the 17th statement pushes out.
  for (int i = 0; i < 16; ++i) use(sqls[i]);
  EXPECT_EQ(db().cached_statement_count(), 16u);
  use(sqls[0]);   // 0 is now the most recently used, 1 the least
  use(sqls[16]);  // the 17th distinct statement

  EXPECT_EQ(db().cached_statement_count(), 16u);
  std::vector<std::string> expected = sqls;
  expected.erase(expected.begin() + 1);
  // live_statements sorts as text, which puts "SELECT 10" before "SELECT 2"; the expected list
  // needs the same order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(live_statements(db().handle()), expected);
}

TEST_F(ConnectionTest, SurroundingWhitespaceHitsTheSameCacheEntry) {
  sqlite3_stmt* first = nullptr;
  {
    auto stmt = db().cached("SELECT name FROM t");
    ASSERT_TRUE(stmt);
    first = (*stmt)->handle();
  }
  auto again = db().cached("\n\t  SELECT name FROM t \n");
  ASSERT_TRUE(again);
  // The same handle shows that the first statement was reused, and the single live text below that
  // no second one was prepared.
  EXPECT_EQ((*again)->handle(), first);
  EXPECT_EQ(live_statements(db().handle()), std::vector<std::string>{"SELECT name FROM t"});
}

TEST_F(ConnectionTest, ACachedStatementComesBackResetWithoutBindings) {
  {
    auto stmt = db().cached("SELECT ?1");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE((*stmt)->bind(1, 5));
    ASSERT_TRUE(*(*stmt)->step());
    EXPECT_EQ((*stmt)->column_int64(0), 5);
    // Returned mid-result: the next borrower must still start from the top.
  }
  auto stmt = db().cached("SELECT ?1");
  ASSERT_TRUE(stmt);
  // Without the reset this step would report the end of the old run, and without clearing the
  // bindings the column would still be 5.
  auto row = (*stmt)->step();
  ASSERT_TRUE(row);
  ASSERT_TRUE(*row);
  EXPECT_TRUE((*stmt)->column_is_null(0));
}

TEST_F(ConnectionTest, BorrowingTheSameTextTwiceGivesTwoStatements) {
  auto outer = db().cached("SELECT ?1");
  auto inner = db().cached("SELECT ?1");
  ASSERT_TRUE(outer);
  ASSERT_TRUE(inner);
  EXPECT_NE((*outer)->handle(), (*inner)->handle());
  // Both statements are out on loan, so the cache holds neither. When they go back, the second one
  // returned replaces the first under their shared key.
  EXPECT_EQ(db().cached_statement_count(), 0u);
}

// The miss is prepared before any CachedStatement exists, so a failure leaves nothing to give
// back.
TEST_F(ConnectionTest, AFailedPrepareCachesNothing) {
  auto bad = db().cached("SELECT * FROM nowhere");
  ASSERT_FALSE(bad);
  EXPECT_EQ(db().cached_statement_count(), 0u);
  EXPECT_TRUE(live_statements(db().handle()).empty());
}

TEST(ConnectionLifetimeTest, ABorrowedStatementMayOutliveItsConnection) {
  TempDir dir;
  std::optional<CachedStatement> kept;
  {
    auto conn = Connection::open(dir.file("x.db"));
    ASSERT_TRUE(conn);
    auto stmt = conn->cached("SELECT 1");
    ASSERT_TRUE(stmt);
    // Moving the statement out of the block keeps it alive while conn is destroyed.
    // sqlite3_close_v2 then defers the real close, which is why the step below still works.
    kept.emplace(std::move(*stmt));
  }
  ASSERT_TRUE(*(*kept)->step());
  EXPECT_EQ((*kept)->column_int64(0), 1);
  // The cache is gone by now, so give_back cannot lock its weak pointer and drops the statement.
  kept.reset();  // finalizes the statement and closes the handle; ASan checks the rest
}

}  // namespace
}  // namespace tobri::core::store
