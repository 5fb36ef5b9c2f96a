// RowReader, the one way the stores read the typed columns of a result row: a
// column of another storage class than the one asked for (a text page, a NULL
// title) makes the whole row a Storage failure instead of reading as 0 or the
// empty text. With collect_rows and first_row (statement.h) it reads whole
// results.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/store/statement.h"

namespace tobri::core::store {

// Read every column first, then ask finish() whether all had their type:
//   RowReader row(stmt);
//   task.title = row.text(2);
//   task.estimate = row.optional_integer(9);
//   if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
// A column of the wrong type reads as 0, the empty text or none.
class RowReader {
 public:
  explicit RowReader(const Statement& stmt) : stmt_(stmt) {}

  int64_t integer(int col);
  std::optional<int64_t> optional_integer(int col);  // NULL is none
  double real(int col);  // an Integer column reads as its value too
  std::string text(int col);
  // The same into `into`, which keeps its room: a reader of many rows into
  // one value allocates nothing once the texts have grown to their size.
  void text(int col, std::string& into);
  std::optional<std::string> optional_text(int col);  // NULL is none

  // Storage naming the first column that had another type; Ok otherwise.
  Status finish() const;

 private:
  bool expect(int col, int type, bool null_allowed);
  void mismatch(int col, int found);

  const Statement& stmt_;
  std::optional<CoreError> mismatch_;  // the first wrong column
};

// Whether `error` is a RowReader's: a row whose column held another type
// than the reader asked for (an outside edit of the database), as opposed
// to a failure of the statement itself.
bool is_column_of_another_type(const CoreError& error);

// Row readers for a select of one column: its Integer, or its Text.
Result<int64_t> read_integer_column(const Statement& stmt);
Result<std::string> read_text_column(const Statement& stmt);

}  // namespace tobri::core::store
