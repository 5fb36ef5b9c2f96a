// Display and debug texts of every CoreError variant, and Result in use.
#include "core/base/error.h"

#include <gtest/gtest.h>

namespace tobri::core {
namespace {

struct ErrorCase {
  CoreError error;
  CoreError::Kind kind;
  std::string display;
  std::string debug;
};

TEST(CoreErrorTest, DisplayAndDebugTextsOfEveryVariant) {
  // The two codes belong together: SQLite keeps the primary code in the low byte of the extended
  // one, and 2067 is 8 * 256 + 19.
  const DbError unique{19, 2067, "UNIQUE constraint failed: t.x"};
  // The texts with a double quote and a line break show the difference between the forms: display
  // passes them through unchanged, while debug writes them as \" and \n.
  const ErrorCase cases[] = {
      {CoreError::not_found("plugin", "x"), CoreError::Kind::NotFound, "plugin x not found",
       R"(NotFound { entity: "plugin", id: "x" })"},
      {CoreError::invalid_input("title must not be empty"), CoreError::Kind::InvalidInput,
       "title must not be empty", R"(InvalidInput("title must not be empty"))"},
      {CoreError::invalid_state("not enough room for this widget"),
       CoreError::Kind::InvalidState, "not enough room for this widget",
       R"(InvalidState("not enough room for this widget"))"},
      {CoreError::permission_required("needs \"storage\""),
       CoreError::Kind::PermissionRequired, "needs \"storage\"",
       R"(PermissionRequired("needs \"storage\""))"},
      {CoreError::permission_denied("no\nway"), CoreError::Kind::PermissionDenied, "no\nway",
       R"(PermissionDenied("no\nway"))"},
      {CoreError::storage(unique), CoreError::Kind::Storage,
       "storage error: UNIQUE constraint failed: t.x",
       R"(Storage(DbError { code: 19, extended_code: 2067, message: "UNIQUE constraint failed: t.x" }))"},
      {CoreError::migration("migration 5 failed: no such table: x"), CoreError::Kind::Migration,
       "migration error: migration 5 failed: no such table: x",
       R"(Migration("migration 5 failed: no such table: x"))"},
      {CoreError::database_too_new(25, 24), CoreError::Kind::DatabaseTooNew,
       "this data was saved by a newer version of Tobri (schema 25, this version supports 24)",
       "DatabaseTooNew { found: 25, supported: 24 }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.to_string(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(CoreErrorTest, KindFollowsTheVariantOrder) {
  // Conversions elsewhere rely on the order; the position is the kind's value.
  EXPECT_EQ(static_cast<int>(CoreError::not_found("a", "b").kind()), 0);
  // Checking the first position (0) and the last (7) catches a variant added or removed between
  // them. The schema numbers passed here play no part.
  EXPECT_EQ(static_cast<int>(CoreError::database_too_new(1, 0).kind()), 7);
  EXPECT_STREQ(kind_name(CoreError::Kind::PermissionRequired), "PermissionRequired");
}

TEST(CoreErrorTest, CarriedDataIsReachable) {
  const CoreError e = CoreError::storage(DbError{5, 517, "database is locked"});
  // The pointer leads into e itself, so it is valid only while e lives and keeps this variant.
  // Asking for a different variant, as at the end, gives nullptr and does not throw.
  const auto* s = e.get_if<CoreError::Storage>();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->error.code, 5);
  EXPECT_EQ(s->error.extended_code, 517);
  EXPECT_EQ(e.get_if<CoreError::NotFound>(), nullptr);
}

TEST(CoreErrorTest, ResultCarriesValueOrError) {
  // The return type must be spelled out, because the two return statements have different types,
  // an Unexpected and an int. Each converts to Result<int> through its own constructor: 4 comes
  // back as the value 8, -1 as an error.
  auto parse = [](int v) -> Result<int> {
    if (v < 0) return fail(CoreError::invalid_input("a value must not be negative"));
    return v * 2;
  };
  const Result<int> ok = parse(4);
  // The conversion to bool tells whether a value is held. It is asserted before the dereference,
  // which requires one.
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 8);
  const Result<int> bad = parse(-1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "a value must not be negative");
}

}  // namespace
}  // namespace tobri::core
