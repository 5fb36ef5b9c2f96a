// Statement, an owned prepared SQLite statement: bind parameters, step through
// rows, read columns. Parameters are numbered from 1, columns from 0.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/base/error.h"

namespace tobri::core::store {

using Blob = std::vector<uint8_t>;

class Statement {
 public:
  Statement() = default;
  // Takes ownership of a prepared statement (finalized on destruction).
  explicit Statement(sqlite3_stmt* stmt) noexcept : stmt_(stmt) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  sqlite3_stmt* handle() const { return stmt_; }
  // The SQL text the statement was prepared from.
  std::string_view sql() const;

  // Binding, 1-based. Text and blobs are copied, so the arguments need not
  // outlive the call.
  Status bind_null(int index);
  Status bind_int64(int index, int64_t value);
  Status bind_double(int index, double value);
  Status bind_text(int index, std::string_view value);
  Status bind_blob(int index, std::span<const uint8_t> value);

  // Binds by type: nullptr and std::nullopt as NULL, an empty optional as NULL
  // and a full one as its value, bool and integers as int64, floating point as
  // double, anything that converts to std::string_view as text, and bytes
  // (a Blob or std::span<const uint8_t>) as a blob.
  template <class T>
  Status bind(int index, const T& value);
  // Binds the values to parameters 1, 2, ... in order.
  template <class... Ts>
  Status bind_all(const Ts&... values);

  // One step: true when a row is ready to read, false when the statement has
  // run to its end.
  Result<bool> step();
  // Steps to the end, ignoring rows; answers the number of rows the statement
  // changed (sqlite3_changes64 right after it ran).
  Result<int64_t> run();
  // Makes the statement ready to run again and clears every binding.
  void reset();

  // Columns of the current row, 0-based. A NULL reads as 0, 0.0, empty text or
  // an empty blob from the plain getters and as std::nullopt from the optional
  // ones.
  int column_count() const;
  bool column_is_null(int col) const;
  int64_t column_int64(int col) const;
  double column_double(int col) const;
  std::string column_text(int col) const;
  // The same text in the statement's own memory, without a copy: valid until
  // the next step, reset or read of that column in another form.
  std::string_view column_text_view(int col) const;
  Blob column_blob(int col) const;
  std::optional<int64_t> column_optional_int64(int col) const;
  std::optional<double> column_optional_double(int col) const;
  std::optional<std::string> column_optional_text(int col) const;

 private:
  Status check_bind(int rc);

  sqlite3_stmt* stmt_ = nullptr;
};

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class>
inline constexpr bool kAlwaysFalse = false;
// The T of a T or a Result<T>.
template <class R>
struct ResultValue {
  using type = R;
  static constexpr bool is_result = false;
};
template <class T>
struct ResultValue<Result<T>> {
  using type = T;
  static constexpr bool is_result = true;
};

}  // namespace detail

template <class T>
Status Statement::bind(int index, const T& value) {
  if constexpr (std::is_same_v<T, std::nullptr_t> || std::is_same_v<T, std::nullopt_t>) {
    return bind_null(index);
  } else if constexpr (detail::IsOptional<T>::value) {
    return value ? bind(index, *value) : bind_null(index);
  } else if constexpr (std::is_same_v<T, bool>) {
    return bind_int64(index, value ? 1 : 0);
  } else if constexpr (std::is_integral_v<T>) {
    static_assert(std::is_signed_v<T> || sizeof(T) < sizeof(int64_t),
                  "a 64-bit unsigned value may not fit in SQLite's int64; convert it first");
    return bind_int64(index, static_cast<int64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    return bind_double(index, static_cast<double>(value));
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return bind_text(index, std::string_view(value));
  } else if constexpr (std::is_convertible_v<const T&, std::span<const uint8_t>>) {
    return bind_blob(index, std::span<const uint8_t>(value));
  } else {
    static_assert(detail::kAlwaysFalse<T>, "no SQLite binding for this type");
  }
}

template <class... Ts>
Status Statement::bind_all(const Ts&... values) {
  [[maybe_unused]] int index = 0;
  Status status = Ok{};
  // Stops at the first failure: && short-circuits the fold.
  (void)((status = bind(++index, values), status.has_value()) && ...);
  return status;
}

// Reading results: a read_row(Statement&) reads the current row, with a
// RowReader (row_reader.h) for its typed columns.

// Steps through every row of `stmt`, reads each with read_row(Statement&),
// which answers a T or a Result<T>, and answers the values in row order. The
// first failure, of a step or of a read, ends it.
template <class ReadRow>
auto collect_rows(Statement& stmt, ReadRow&& read_row) {
  using Read = std::invoke_result_t<ReadRow&, Statement&>;
  using T = typename detail::ResultValue<Read>::type;
  return [&]() -> Result<std::vector<T>> {
    std::vector<T> rows;
    for (;;) {
      auto has_row = stmt.step();
      if (!has_row) return fail(std::move(has_row).error());
      if (!*has_row) return rows;
      if constexpr (detail::ResultValue<Read>::is_result) {
        auto value = read_row(stmt);
        if (!value) return fail(std::move(value).error());
        rows.push_back(std::move(*value));
      } else {
        rows.push_back(read_row(stmt));
      }
    }
  }();
}

// One step of `stmt`: none when it has no row, else the first row read with
// read_row(Statement&), which answers a T or a Result<T>. Later rows are left
// unread.
template <class ReadRow>
auto first_row(Statement& stmt, ReadRow&& read_row) {
  using Read = std::invoke_result_t<ReadRow&, Statement&>;
  using T = typename detail::ResultValue<Read>::type;
  return [&]() -> Result<std::optional<T>> {
    auto has_row = stmt.step();
    if (!has_row) return fail(std::move(has_row).error());
    if (!*has_row) return std::optional<T>();
    if constexpr (detail::ResultValue<Read>::is_result) {
      auto value = read_row(stmt);
      if (!value) return fail(std::move(value).error());
      return std::optional<T>(std::move(*value));
    } else {
      return std::optional<T>(read_row(stmt));
    }
  }();
}

}  // namespace tobri::core::store
