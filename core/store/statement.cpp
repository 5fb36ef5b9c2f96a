// Statement: binding, stepping and column reads over sqlite3_stmt.
#include "core/store/statement.h"

#include <utility>

#include "core/store/db_error.h"

namespace tobri::core::store {

// Owns one sqlite3_stmt and passes binding, stepping and column reads on to it. The usual course
// is to bind, step until it answers false, read columns after each true, and reset before running
// again. Bind and step failures become Storage errors built from the statement's own connection. A
// moved-from object holds a null handle, which sqlite3_finalize accepts, so its destructor does
// nothing.
Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this test, assigning a statement to itself would finalize its handle and then keep the
  // dangling pointer.
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

std::string_view Statement::sql() const {
  const char* text = stmt_ != nullptr ? sqlite3_sql(stmt_) : nullptr;
  return text != nullptr ? std::string_view(text) : std::string_view();
}

Status Statement::check_bind(int rc) {
  if (rc == SQLITE_OK) return Ok{};
  return fail(storage_error(sqlite3_db_handle(stmt_), rc));
}

Status Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_, index)); }

Status Statement::bind_int64(int index, int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Status Statement::bind_double(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}

Status Statement::bind_text(int index, std::string_view value) {
  return check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(),
                                        SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind_blob(int index, std::span<const uint8_t> value) {
  // A null pointer would bind NULL; an empty blob still needs a non-null one.
  static const uint8_t kEmpty = 0;
  const void* data = value.empty() ? &kEmpty : value.data();
  return check_bind(sqlite3_bind_blob64(stmt_, index, data, value.size(), SQLITE_TRANSIENT));
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(storage_error(sqlite3_db_handle(stmt_), rc));
}

Result<int64_t> Statement::run() {
  for (;;) {
    // Rows are stepped past and not read, so a statement that returns rows still runs to its end.
    auto row = step();
    if (!row) return fail(std::move(row).error());
    if (!*row) break;
  }
  // The count belongs to the connection, so another insert, update or delete on it before this
  // line would replace it.
  return static_cast<int64_t>(sqlite3_changes64(sqlite3_db_handle(stmt_)));
}

void Statement::reset() {
  // sqlite3_reset repeats the error of the last step, which its caller has
  // already seen; the statement is reset either way.
  sqlite3_reset(stmt_);
  // sqlite3_reset alone keeps the bindings, and a later run that binds fewer parameters would
  // reuse the old values.
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

bool Statement::column_is_null(int col) const {
  return sqlite3_column_type(stmt_, col) == SQLITE_NULL;
}

int64_t Statement::column_int64(int col) const { return sqlite3_column_int64(stmt_, col); }

double Statement::column_double(int col) const { return sqlite3_column_double(stmt_, col); }

std::string Statement::column_text(int col) const { return std::string(column_text_view(col)); }

std::string_view Statement::column_text_view(int col) const {
  // The pointer first, then the size: that order keeps the size in step with
  // the text form the pointer refers to.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  const int size = sqlite3_column_bytes(stmt_, col);
  // A NULL column gives a null pointer, and a string_view must not be built from null with a
  // nonzero size.
  if (text == nullptr) return {};
  return std::string_view(text, static_cast<std::size_t>(size));
}

Blob Statement::column_blob(int col) const {
  // Pointer before size, as for text. SQLite also answers null for a blob of length zero, so that
  // and NULL both read as an empty Blob.
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, col));
  const int size = sqlite3_column_bytes(stmt_, col);
  if (data == nullptr) return {};
  return Blob(data, data + size);
}

std::optional<int64_t> Statement::column_optional_int64(int col) const {
  if (column_is_null(col)) return std::nullopt;
  return column_int64(col);
}

std::optional<double> Statement::column_optional_double(int col) const {
  if (column_is_null(col)) return std::nullopt;
  return column_double(col);
}

std::optional<std::string> Statement::column_optional_text(int col) const {
  // Tested before the read, because column_text would turn NULL into an empty string.
  if (column_is_null(col)) return std::nullopt;
  return column_text(col);
}

}  // namespace tobri::core::store
