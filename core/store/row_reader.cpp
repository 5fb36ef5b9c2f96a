// Column type checks on SQLite's storage classes.
#include "core/store/row_reader.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "core/store/db_error.h"

namespace tobri::core::store {
namespace {

// Reads typed columns of the current row by comparing SQLite's storage class with the one asked
// for before taking the value. A wrong class ends in mismatch, which keeps the error while the
// getter answers a placeholder, and finish turns the kept error into a failure. So finish has to
// be asked after the last read and before the values are used. The two single-column readers at
// the end follow the same path for column 0.
const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

int64_t RowReader::integer(int col) {
  return expect(col, SQLITE_INTEGER, false) ? stmt_.column_int64(col) : 0;
}

std::optional<int64_t> RowReader::optional_integer(int col) {
  // expect lets NULL through here, so NULL needs its own test; without it a NULL would read as 0.
  if (!expect(col, SQLITE_INTEGER, true) || stmt_.column_is_null(col)) return std::nullopt;
  return stmt_.column_int64(col);
}

double RowReader::real(int col) {
  const int found = sqlite3_column_type(stmt_.handle(), col);
  if (found == SQLITE_FLOAT || found == SQLITE_INTEGER) return stmt_.column_double(col);
  mismatch(col, found);
  return 0.0;
}

std::string RowReader::text(int col) {
  return expect(col, SQLITE_TEXT, false) ? stmt_.column_text(col) : std::string();
}

void RowReader::text(int col, std::string& into) {
  if (expect(col, SQLITE_TEXT, false)) {
    into.assign(stmt_.column_text_view(col));
  } else {
    into.clear();
  }
}

std::optional<std::string> RowReader::optional_text(int col) {
  if (!expect(col, SQLITE_TEXT, true) || stmt_.column_is_null(col)) return std::nullopt;
  return stmt_.column_text(col);
}

Status RowReader::finish() const {
  if (mismatch_) return fail(*mismatch_);
  return Ok{};
}

bool RowReader::expect(int col, int type, bool null_allowed) {
  // The class is taken before any value is read, because SQLite leaves it undefined once a read
  // has converted the column.
  const int found = sqlite3_column_type(stmt_.handle(), col);
  if (found == type || (null_allowed && found == SQLITE_NULL)) return true;
  mismatch(col, found);
  return false;
}

void RowReader::mismatch(int col, int found) {
  // Keeps the first mismatch in order of reading, which need not be the lowest column index.
  if (mismatch_) return;
  const char* name = sqlite3_column_name(stmt_.handle(), col);
  // SQLite may answer a null name when memory runs out, and fmt does not accept a null string.
  mismatch_ = storage_error(SQLITE_MISMATCH, fmt::format("invalid column type {} at index: {}, name: {}",
                                                         type_name(found), col, name ? name : ""));
}

bool is_column_of_another_type(const CoreError& error) {
  const auto* s = error.get_if<CoreError::Storage>();
  return s && s->error.code == SQLITE_MISMATCH && s->error.extended_code == SQLITE_MISMATCH;
}

Result<int64_t> read_integer_column(const Statement& stmt) {
  RowReader row(stmt);
  const int64_t value = row.integer(0);
  if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
  return value;
}

Result<std::string> read_text_column(const Statement& stmt) {
  RowReader row(stmt);
  std::string value = row.text(0);
  if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
  return value;
}

}  // namespace tobri::core::store
