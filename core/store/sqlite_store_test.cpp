// SqliteStore on a real database file: transactions, rollback, the lock.
#include "core/store/sqlite_store.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/base/testing/temp_dir.h"

namespace tobri::core::store {
namespace {

using testing::TempDir;

// Records the text of every statement the connection starts to run.
int record_statement(unsigned, void* ctx, void* p, void*) {
  auto* log = static_cast<std::vector<std::string>*>(ctx);
  // For SQLITE_TRACE_STMT, p is the prepared statement. sqlite3_sql gives its text with the
  // parameters unexpanded, so the log shows ?1 and not the bound name.
  log->emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(p)));
  return 0;
}

// Gives each test its own database file with a store on it. The member order matters: path_ is
// built from dir_, and store_ comes last so that its connection is destroyed before dir_ is.
class SqliteStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto conn = Connection::open(path_);
    ASSERT_TRUE(conn) << conn.error().debug();
    ASSERT_TRUE(conn->set_busy_timeout(5000));
    // The UNIQUE name gives the tests a statement that fails on demand, and the single counter row
    // starts at 0 for the thread test.
    ASSERT_TRUE(conn->execute_batch(
        "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
        "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE) STRICT;"
        "CREATE TABLE counter (n INTEGER NOT NULL) STRICT;"
        "INSERT INTO counter (n) VALUES (0);"));
    // The store holds a mutex and cannot be copied or moved, so it is built in place from the
    // moved connection.
    store_.emplace(std::move(*conn));
  }

  // Reads through a second connection to the same file: what is committed.
  int64_t committed_items() {
    auto other = Connection::open(path_);
    EXPECT_TRUE(other);
    auto stmt = other->prepare("SELECT count(*) FROM items");
    EXPECT_TRUE(stmt);
    // count(*) yields one row even for an empty table, so one step is enough.
    EXPECT_TRUE(stmt->step());
    return stmt->column_int64(0);
  }

  bool in_autocommit() {
    // Takes the store lock, so it must not be called from inside a with() or transaction() body.
    return store_->with([](Connection& c) { return c.is_autocommit(); });
  }

  void trace_into(std::vector<std::string>& log) {
    store_->with([&](Connection& c) {
      // The connection keeps the address of log, so the vector must outlive the last statement
      // traced on it.
      sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, record_statement, &log);
    });
  }

  TempDir dir_;
  std::string path_ = dir_.file("store.db");
  std::optional<SqliteStore> store_;
};

Result<int64_t> insert_item(Connection& c, const std::string& name) {
  return c.execute("INSERT INTO items (name) VALUES (?1)", name);
}

// The count comes from a second connection, so it proves the commit and adds nothing to the log.
TEST_F(SqliteStoreTest, ATransactionCommitsAllItsStatements) {
  std::vector<std::string> log;
  trace_into(log);
  auto done = store_->transaction([](Connection& c) -> Result<int> {
    if (auto r = insert_item(c, "a"); !r) return fail(std::move(r).error());
    if (auto r = insert_item(c, "b"); !r) return fail(std::move(r).error());
    return 2;
  });
  ASSERT_TRUE(done) << done.error().debug();
  EXPECT_EQ(*done, 2);
  EXPECT_EQ(committed_items(), 2);
  const std::vector<std::string> expected{
      "BEGIN DEFERRED", "INSERT INTO items (name) VALUES (?1)",
      "INSERT INTO items (name) VALUES (?1)", "COMMIT"};
  EXPECT_EQ(log, expected);
}

TEST_F(SqliteStoreTest, AFailureOnTheSecondStatementLeavesNothingWritten) {
  // Committed on its own before tracing starts, so the log still begins with the transaction's
  // BEGIN.
  ASSERT_TRUE(store_->with([](Connection& c) { return insert_item(c, "taken"); }));
  std::vector<std::string> log;
  trace_into(log);
  bool ran_third = false;
  auto result = store_->transaction([&](Connection& c) -> Status {
    if (auto r = insert_item(c, "fresh"); !r) return fail(std::move(r).error());
    // Breaks the UNIQUE rule. SQLite undoes only this statement and leaves the transaction open
    // with "fresh" in it, so only the store's ROLLBACK brings the count back to 1.
    if (auto r = insert_item(c, "taken"); !r) return fail(std::move(r).error());
    ran_third = true;
    return Ok{};
  });
  ASSERT_FALSE(result);
  const auto* storage = result.error().get_if<CoreError::Storage>();
  ASSERT_NE(storage, nullptr) << result.error().debug();
  EXPECT_EQ(storage->error.extended_code, SQLITE_CONSTRAINT_UNIQUE);
  EXPECT_FALSE(ran_third);
  EXPECT_EQ(committed_items(), 1);  // only "taken" from before
  EXPECT_TRUE(in_autocommit());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "BEGIN DEFERRED");
  EXPECT_EQ(log.back(), "ROLLBACK");
}

TEST_F(SqliteStoreTest, AFailureOfTheBodysOwnRollsBackAndIsAnsweredAsIs) {
  auto result = store_->transaction([](Connection& c) -> Result<int> {
    if (auto r = insert_item(c, "x"); !r) return fail(std::move(r).error());
    // No statement has failed at this point; the failed Result alone must make the store undo the
    // insert of "x".
    return fail(CoreError::invalid_state("the board changed meanwhile"));
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().debug(), R"(InvalidState("the board changed meanwhile"))");
  EXPECT_EQ(committed_items(), 0);
  EXPECT_TRUE(in_autocommit());
}

// After the body's own ROLLBACK the connection is back in autocommit, which is what
// rollback_if_open tests before it sends anything.
TEST_F(SqliteStoreTest, NoRollbackIsSentWhenTheTransactionHasAlreadyEnded) {
  std::vector<std::string> log;
  trace_into(log);
  auto result = store_->transaction([](Connection& c) -> Status {
    // A body that ends the transaction itself and then fails.
    if (auto r = c.execute_batch("ROLLBACK"); !r) return r;
    return fail(CoreError::invalid_input("stop"));
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "stop");
  const std::vector<std::string> expected{"BEGIN DEFERRED", "ROLLBACK"};
  EXPECT_EQ(log, expected);  // the body's ROLLBACK, and no second one
}

TEST_F(SqliteStoreTest, AFailedCommitRollsBackAndAnswersTheCommitsFailure) {
  // A deferred foreign key is only checked at COMMIT.
  ASSERT_TRUE(store_->with([](Connection& c) {
    return c.execute_batch(
        "PRAGMA foreign_keys = ON;"
        "CREATE TABLE child (parent INTEGER REFERENCES items (id) DEFERRABLE INITIALLY "
        "DEFERRED) STRICT;");
  }));
  auto result = store_->transaction([](Connection& c) -> Status {
    // No item 42 exists, yet the insert succeeds because the check is deferred. The COMMIT then
    // fails and leaves the transaction open, so the store still has to roll back.
    if (auto r = c.execute("INSERT INTO child (parent) VALUES (42)"); !r) {
      return fail(std::move(r).error());
    }
    return Ok{};
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().get_if<CoreError::Storage>()->error.extended_code,
            SQLITE_CONSTRAINT_FOREIGNKEY);
  EXPECT_TRUE(in_autocommit());
  auto rows = store_->with([](Connection& c) -> Result<int64_t> {
    auto stmt = c.prepare("SELECT count(*) FROM child");
    if (!stmt) return fail(std::move(stmt).error());
    if (auto row = stmt->step(); !row) return fail(std::move(row).error());
    return stmt->column_int64(0);
  });
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, 0);
}

TEST_F(SqliteStoreTest, AnExceptionRollsBackAndReleasesTheLock) {
  EXPECT_THROW(store_->transaction([](Connection& c) -> Status {
                 // Succeeds before the throw, so there is a written row for the rollback to
                 // remove.
                 if (auto r = insert_item(c, "half"); !r) return fail(std::move(r).error());
                 throw std::runtime_error("boom");
               }),
               std::runtime_error);

  EXPECT_EQ(committed_items(), 0);

  // Another thread takes the lock and finds the connection out of the
  // transaction. A lock still held would hang here.
  auto next = std::async(std::launch::async, [&] {
    return store_->with([](Connection& c) {
      const bool autocommit = c.is_autocommit();
      // The insert runs only when autocommit is on, and then commits by itself, which the count of
      // 1 below confirms.
      return autocommit && insert_item(c, "after").has_value();
    });
  });
  EXPECT_TRUE(next.get());
  EXPECT_EQ(committed_items(), 1);
}

TEST_F(SqliteStoreTest, WithAnswersWhatTheBodyAnswersAndSurvivesAThrow) {
  // The second with() runs on this same thread and could not go ahead if the throw had left the
  // mutex locked.
  EXPECT_THROW(store_->with([](Connection&) -> int { throw std::logic_error("x"); }),
               std::logic_error);
  auto name = store_->with([](Connection& c) -> Result<std::string> {
    auto stmt = c.cached("SELECT 'hello'");
    if (!stmt) return fail(std::move(stmt).error());
    if (auto row = (*stmt)->step(); !row) return fail(std::move(row).error());
    // column_text answers its own copy, so the name stays valid after the statement is reused or
    // gone.
    return (*stmt)->column_text(0);
  });
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "hello");
}

TEST_F(SqliteStoreTest, TransactionsFromManyThreadsRunOneAtATime) {
  // Read-modify-write with no atomic UPDATE: lost updates would show if two
  // transactions ever overlapped on the one connection.
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  auto bump = [&] {
    for (int i = 0; i < kRounds; ++i) {
      // The lock is held from the read to the commit. If two bodies overlapped and both read 5,
      // both would write 6 and one round would be lost.
      auto r = store_->transaction([](Connection& c) -> Status {
        auto read = c.cached("SELECT n FROM counter");
        if (!read) return fail(std::move(read).error());
        auto row = (*read)->step();
        if (!row) return fail(std::move(row).error());
        const int64_t n = (*read)->column_int64(0);
        if (auto w = c.execute("UPDATE counter SET n = ?1", n + 1); !w) {
          return fail(std::move(w).error());
        }
        return Ok{};
      });
      // In a thread, a failed ASSERT returns only from this lambda: that thread stops its rounds
      // and the others go on.
      ASSERT_TRUE(r) << r.error().debug();
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(bump);
  // Joining first makes sure every round has committed before the counter is read.
  for (auto& t : threads) t.join();

  auto n = store_->with([](Connection& c) -> Result<int64_t> {
    auto stmt = c.prepare("SELECT n FROM counter");
    if (!stmt) return fail(std::move(stmt).error());
    if (auto row = stmt->step(); !row) return fail(std::move(row).error());
    return stmt->column_int64(0);
  });
  ASSERT_TRUE(n);
  // 8 threads of 40 rounds each make 320; a lost update would leave a smaller number.
  EXPECT_EQ(*n, kThreads * kRounds);
}

}  // namespace
}  // namespace tobri::core::store
