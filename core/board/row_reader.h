// RowReader, typed reading of the columns of one result row for the board,
// task and note stores: a column of another storage class than the one asked
// for (a text page, a NULL title) makes the whole row a Storage failure
// instead of reading as 0 or the empty text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/error.h"
#include "core/store/statement.h"

namespace tobri::core::board {

// Read every column first, then ask finish() whether all had their type:
//   RowReader row(stmt);
//   task.title = row.text(2);
//   task.estimate = row.optional_integer(9);
//   if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
// A column of the wrong type reads as 0, the empty text or none.
class RowReader {
 public:
  explicit RowReader(const store::Statement& stmt) : stmt_(stmt) {}

  int64_t integer(int col);
  std::optional<int64_t> optional_integer(int col);  // NULL is none
  std::string text(int col);
  std::optional<std::string> optional_text(int col);  // NULL is none

  // Storage naming the first column that had another type; Ok otherwise.
  Status finish() const;

 private:
  bool expect(int col, int type, bool null_allowed);

  const store::Statement& stmt_;
  std::optional<CoreError> mismatch_;  // the first wrong column
};

}  // namespace tobri::core::board
