// Connection: opening, preparing, the statement cache and batch execution.
#include "core/store/connection.h"

#include <climits>
#include <list>
#include <utility>

#include "core/store/db_error.h"

namespace tobri::core::store {

// Idle prepared statements by trimmed SQL text, most recently used first. Only
// touched under the store lock, like the connection that owns it.
class StatementCache {
 public:
  // Removes and answers the statement for key, or an empty Statement.
  Statement take(const std::string& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->key == key) {
        Statement stmt = std::move(it->stmt);
        entries_.erase(it);
        return stmt;
      }
    }
    return Statement();
  }

  // Adds stmt as the most recently used entry, replacing an entry of the same
  // key, and finalizes the least recently used one beyond the capacity.
  void put(std::string key, Statement stmt) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->key == key) {
        entries_.erase(it);
        break;
      }
    }
    entries_.push_front(Entry{std::move(key), std::move(stmt)});
    while (entries_.size() > kStatementCacheCapacity) entries_.pop_back();
  }

  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    std::string key;
    Statement stmt;
  };
  std::list<Entry> entries_;  // at most kStatementCacheCapacity
};

namespace {

std::string_view trim_sql(std::string_view sql) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = sql.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = sql.find_last_not_of(kSpace);
  return sql.substr(first, last - first + 1);
}

}  // namespace

CachedStatement& CachedStatement::operator=(CachedStatement&& other) noexcept {
  if (this != &other) {
    give_back();
    home_ = std::move(other.home_);
    key_ = std::move(other.key_);
    stmt_ = std::move(other.stmt_);
  }
  return *this;
}

CachedStatement::~CachedStatement() { give_back(); }

void CachedStatement::give_back() {
  if (stmt_.handle() == nullptr) return;  // moved from
  if (auto home = home_.lock()) {
    stmt_.reset();
    home->put(std::move(key_), std::move(stmt_));
  }
  stmt_ = Statement();  // finalizes it when the connection is gone
}

Result<Connection> Connection::open(const std::string& path, int flags) {
  if (path.find('\0') != std::string::npos) {
    return fail(storage_error(SQLITE_CANTOPEN, "the database path holds a NUL character"));
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    CoreError error = storage_error(db, rc);
    sqlite3_close_v2(db);
    return fail(std::move(error));
  }
  return Connection(db);
}

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_shared<StatementCache>()) {}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (cache_) cache_->clear();
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Connection::~Connection() {
  if (cache_) cache_->clear();
  // close_v2 waits for statements still alive elsewhere to be finalized.
  sqlite3_close_v2(db_);
}

Result<Statement> Connection::prepare_with(std::string_view sql, unsigned flags) {
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
    return fail(storage_error(SQLITE_TOOBIG, "the SQL text is too long"));
  }
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), flags, &raw, &tail);
  if (rc != SQLITE_OK) return fail(storage_error(db_, rc));
  Statement stmt(raw);
  if (raw == nullptr) {
    return fail(storage_error(SQLITE_MISUSE, "the SQL text holds no statement"));
  }
  // Whatever follows the first statement may only be whitespace or comments.
  const std::string_view rest(tail, static_cast<std::size_t>(sql.data() + sql.size() - tail));
  if (!trim_sql(rest).empty()) {
    sqlite3_stmt* extra = nullptr;
    rc = sqlite3_prepare_v3(db_, rest.data(), static_cast<int>(rest.size()), 0, &extra, nullptr);
    Statement extra_stmt(extra);
    if (rc != SQLITE_OK) return fail(storage_error(db_, rc));
    if (extra != nullptr) {
      return fail(storage_error(SQLITE_MISUSE, "the SQL text holds more than one statement"));
    }
  }
  return stmt;
}

Result<Statement> Connection::prepare(std::string_view sql) { return prepare_with(sql, 0); }

Result<CachedStatement> Connection::cached(std::string_view sql) {
  std::string key(trim_sql(sql));
  Statement stmt = cache_->take(key);
  if (stmt.handle() == nullptr) {
    auto fresh = prepare_with(key, SQLITE_PREPARE_PERSISTENT);
    if (!fresh) return fail(std::move(fresh).error());
    stmt = std::move(*fresh);
  }
  return CachedStatement(cache_, std::move(key), std::move(stmt));
}

Status Connection::execute_batch(std::string_view sql) {
  const std::string text(sql);  // sqlite3_exec needs a NUL-terminated text
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(storage_error(db_, rc));
  return Ok{};
}

Status Connection::set_busy_timeout(int ms) {
  const int rc = sqlite3_busy_timeout(db_, ms);
  if (rc != SQLITE_OK) return fail(storage_error(db_, rc));
  return Ok{};
}

std::size_t Connection::cached_statement_count() const { return cache_ ? cache_->size() : 0; }

}  // namespace tobri::core::store
