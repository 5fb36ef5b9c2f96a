// Connection, the owner of one open SQLite database handle, with its cache of
// prepared statements and the few calls store code needs beyond Statement.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/store/statement.h"

namespace tobri::core::store {

// Read-write, create when missing, URI file names, no engine mutex (the
// connection is only used under the store lock) and extended result codes.
inline constexpr int kDefaultOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                         SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                                         SQLITE_OPEN_EXRESCODE;

// How many idle prepared statements a connection keeps.
inline constexpr std::size_t kStatementCacheCapacity = 16;

class StatementCache;

// A statement borrowed from the connection's cache. It goes back when the
// handle is destroyed: reset, its bindings cleared, as the most recently used
// entry. Use it like a Statement pointer: `stmt->bind_all(...)`.
class CachedStatement {
 public:
  CachedStatement(CachedStatement&&) noexcept = default;
  CachedStatement& operator=(CachedStatement&&) noexcept;
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;
  ~CachedStatement();

  Statement& operator*() { return stmt_; }
  Statement* operator->() { return &stmt_; }

 private:
  friend class Connection;
  CachedStatement(std::weak_ptr<StatementCache> home, std::string key, Statement stmt)
      : home_(std::move(home)), key_(std::move(key)), stmt_(std::move(stmt)) {}
  void give_back();

  std::weak_ptr<StatementCache> home_;  // gone once the connection is gone
  std::string key_;                     // the trimmed SQL text
  Statement stmt_;
};

// Not thread-safe: a connection is used by one thread at a time, which the
// store's lock guarantees. Statements, cached or not, should not outlive it;
// if one does, the handle is closed when the last of them is finalized.
class Connection {
 public:
  // Opens (or creates) the database at path. The failure is Storage with the
  // engine's message. A path holding a NUL character cannot be opened.
  static Result<Connection> open(const std::string& path, int flags = kDefaultOpenFlags);

  // Takes ownership of an open handle.
  explicit Connection(sqlite3* db);
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* handle() const { return db_; }

  // A new statement for exactly one SQL statement (a text holding none, or
  // more than one, fails with Storage).
  Result<Statement> prepare(std::string_view sql);

  // The statement for sql from the cache, prepared and added on a miss. The
  // key is the SQL text without leading and trailing whitespace. When a 17th
  // distinct statement goes into the cache, the least recently used one is
  // finalized. While borrowed, a statement is not in the cache; borrowing the
  // same text twice at once prepares a second one.
  Result<CachedStatement> cached(std::string_view sql);
  // The cached statement for sql with params bound to ?1, ?2, ...
  template <class... Ts>
  Result<CachedStatement> cached(std::string_view sql, const Ts&... params) {
    auto stmt = cached(sql);
    if (!stmt) return stmt;
    if (auto ok = (*stmt)->bind_all(params...); !ok) return fail(std::move(ok).error());
    return stmt;
  }

  // The cached statement for sql with params bound to ?1, ?2, ..., run to its
  // end: the number of rows it changed. The stores run their writes so.
  template <class... Ts>
  Result<int64_t> run(std::string_view sql, const Ts&... params) {
    auto stmt = cached(sql, params...);
    if (!stmt) return fail(std::move(stmt).error());
    return (*stmt)->run();
  }

  // Runs a text of zero or more statements without parameters (sqlite3_exec).
  Status execute_batch(std::string_view sql);

  // Prepares sql afresh, binds params to ?1, ?2, ..., runs it to the end and
  // answers the number of rows it changed: for statements run once, which
  // would only crowd the cache.
  template <class... Ts>
  Result<int64_t> execute(std::string_view sql, const Ts&... params);

  Status set_busy_timeout(int ms);
  // False while a transaction is open.
  bool is_autocommit() const { return sqlite3_get_autocommit(db_) != 0; }
  int64_t changes() const { return sqlite3_changes64(db_); }
  int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
  // The number of idle statements in the cache.
  std::size_t cached_statement_count() const;

 private:
  Result<Statement> prepare_with(std::string_view sql, unsigned flags);

  sqlite3* db_ = nullptr;
  std::shared_ptr<StatementCache> cache_;  // shared with borrowed statements as weak_ptr
};

template <class... Ts>
Result<int64_t> Connection::execute(std::string_view sql, const Ts&... params) {
  auto stmt = prepare(sql);
  if (!stmt) return fail(std::move(stmt).error());
  if (auto bound = stmt->bind_all(params...); !bound) return fail(std::move(bound).error());
  return stmt->run();
}

// Runs one statement like Connection::run when only whether it worked
// matters.
template <class... Ts>
Status exec(Connection& c, std::string_view sql, const Ts&... params) {
  auto done = c.run(sql, params...);
  if (!done) return fail(std::move(done).error());
  return Ok{};
}

// Runs one statement like Connection::run and answers whether it changed
// exactly one row.
template <class... Ts>
Result<bool> changed_one_row(Connection& c, std::string_view sql, const Ts&... params) {
  auto changed = c.run(sql, params...);
  if (!changed) return fail(std::move(changed).error());
  return *changed == 1;
}

}  // namespace tobri::core::store
