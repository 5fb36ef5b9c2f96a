// Row reading by storage class: a column of another type fails the row.
#include "core/store/row_reader.h"

#include <gtest/gtest.h>

#include "core/db/testing/fixture.h"

namespace tobri::core::store {
namespace {

// Checks RowReader against literal SELECTs on an in-memory database, where each column has a known
// storage class. A statement is stepped once and several readers then look at that same row, which
// works because the error lives in the reader and not in the statement. Matching reads must leave
// finish Ok; wrong ones must answer a placeholder and make finish report the column's index and
// name.
TEST(RowReaderTest, AColumnOfAnotherTypeFailsTheRowAsStorage) {
  auto c = db::testing::checked(store::Connection::open(":memory:"));
  auto stmt = db::testing::checked(
      c.prepare("SELECT 3 AS n, NULL AS none, 'x' AS page, 'y' AS t, 1.5 AS real_n, NULL AS title"));
  ASSERT_TRUE(*stmt.step());

  RowReader good(stmt);
  EXPECT_EQ(good.integer(0), 3);
  EXPECT_EQ(good.optional_integer(1), std::nullopt);
  EXPECT_EQ(good.optional_text(1), std::nullopt);
  EXPECT_EQ(good.text(3), "y");
  EXPECT_TRUE(good.finish());

  struct Case {
    // The lambdas capture nothing, so they convert to this plain function pointer. Each one
    // reduces its placeholder to an int, so a single comparison with 0 covers every case.
    int (*read)(RowReader&);
    const char* message;
  };
  const Case cases[] = {
      {[](RowReader& r) { return static_cast<int>(r.integer(2)); },
       "storage error: invalid column type Text at index: 2, name: page"},
      {[](RowReader& r) { return static_cast<int>(r.optional_integer(4).value_or(0)); },
       "storage error: invalid column type Real at index: 4, name: real_n"},
      {[](RowReader& r) { return static_cast<int>(r.text(5).size()); },
       "storage error: invalid column type Null at index: 5, name: title"},
      {[](RowReader& r) { return static_cast<int>(r.optional_text(0).has_value()); },
       "storage error: invalid column type Integer at index: 0, name: n"},
  };
  for (const Case& c : cases) {
    RowReader row(stmt);
    EXPECT_EQ(c.read(row), 0);
    row.integer(2);  // a second mismatch: the first one is reported
    auto finished = row.finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().display(), c.message);
    EXPECT_EQ(finished.error().kind(), CoreError::Kind::Storage);
  }
}

// The text '1.5' looks like a number and still fails: the check goes by storage class, not by
// whether SQLite could convert the value.
TEST(RowReaderTest, ARealColumnReadsIntegersTooAndFailsOnText) {
  auto c = db::testing::checked(store::Connection::open(":memory:"));
  auto stmt = db::testing::checked(c.prepare("SELECT 2.5 AS r, 7 AS i, '1.5' AS t, NULL AS none"));
  ASSERT_TRUE(*stmt.step());

  RowReader good(stmt);
  EXPECT_EQ(good.real(0), 2.5);
  EXPECT_EQ(good.real(1), 7.0);
  EXPECT_TRUE(good.finish());

  for (const auto& [col, message] : {std::pair{2, "storage error: invalid column type Text at index: 2, name: t"},
                                     std::pair{3, "storage error: invalid column type Null at index: 3, name: none"}}) {
    // A new reader for each column, since a recorded mismatch stays with its reader.
    RowReader row(stmt);
    EXPECT_EQ(row.real(col), 0.0);
    auto finished = row.finish();
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error().display(), message);
  }
}

}  // namespace
}  // namespace tobri::core::store
