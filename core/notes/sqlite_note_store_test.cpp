// The note store on a real database: which page is current, the order of the
// history, and which rows the writes touch.
#include "core/notes/sqlite_note_store.h"

#include <gtest/gtest.h>

#include "core/board/testing/board_db.h"

namespace tobri::core::notes {
namespace {

using board::testing::BoardDb;

// Checks the note store's SQL against a real database, without the service above it. Rows are
// planted by raw SQL, so a test can choose creation times, archive times and the deleted flag
// freely, then compare what the store answers with what the table holds.
class NoteStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { db_.widget("w", "notes", 0, 0, 0, 6, 3); }
  // The id is pasted into the SQL text, so it must not contain a quote. Body "b" and updated_at 1
  // are the same for each row.
  void page(std::string id, int64_t created, std::optional<int64_t> archived = std::nullopt,
            bool deleted = false) {
    db_.exec("INSERT INTO notes (id, widget_id, body, created_at, updated_at, archived_at, deleted) VALUES ('" +
             id + "', 'w', 'b', " + std::to_string(created) + ", 1, " +
             (archived ? std::to_string(*archived) : "NULL") + ", " + (deleted ? "1" : "0") + ")");
  }
  std::vector<std::string> ids(const std::vector<Note>& notes) {
    std::vector<std::string> out;
    for (const Note& n : notes) out.push_back(n.id);
    return out;
  }

  BoardDb db_;
  SqliteNoteStore store_{db_.store};
};

TEST_F(NoteStoreTest, TheCurrentPageIsTheOldestUnarchivedLivePage) {
  EXPECT_EQ(*store_.current("w"), std::nullopt);
  page("old-deleted", 1, std::nullopt, true);
  page("archived", 2, 50);
  page("b", 5);
  page("a", 5);
  page("late", 9);
  auto current = store_.current("w");
  ASSERT_TRUE(current && *current);
  // The two oldest rows are out, one deleted and one archived. Pages a and b tie at 5, and the
  // smaller id wins.
  EXPECT_EQ((*current)->id, "a");
  EXPECT_EQ(**current, (Note{"a", "w", "b", 5, 1, std::nullopt}));
}

TEST_F(NoteStoreTest, TheHistoryIsNewestArchivedFirstThenIdDescending) {
  page("cur", 1);
  page("gone", 2, 99, true);
  page("x", 3, 10);
  page("y", 4, 20);
  page("z", 5, 10);
  auto listed = store_.list_archived("w");
  ASSERT_TRUE(listed);
  // y was archived at 20; z and x tie at 10, so the larger id goes first. The deleted page is left
  // out despite its 99.
  EXPECT_EQ(ids(*listed), (std::vector<std::string>{"y", "z", "x"}));
  EXPECT_TRUE(store_.list_archived("other")->empty());
}

TEST_F(NoteStoreTest, WritesTouchLivePagesAndSetDeletedAnyPage) {
  page("live", 1);
  page("dead", 2, 5, true);

  EXPECT_TRUE(*store_.update_body("live", "new", 3));
  EXPECT_FALSE(*store_.update_body("dead", "new", 3));
  EXPECT_FALSE(*store_.archive("dead", 4, 4));
  EXPECT_TRUE(*store_.archive("live", 4, 4));
  EXPECT_TRUE(*store_.archive("live", std::nullopt, 5));
  EXPECT_TRUE(*store_.set_deleted("live", false, 6));  // live already: only updated_at changes
  EXPECT_TRUE(*store_.set_deleted("dead", true, 7));
  EXPECT_FALSE(*store_.set_deleted("nope", false, 7));
  // The dead row keeps body "b" and archive time 5 because both edits were refused; only
  // set_deleted moved its updated_at to 7.
  EXPECT_EQ(db_.dump("SELECT id, body, archived_at, deleted, updated_at FROM notes ORDER BY id"),
            "dead|b|5|1|7\nlive|new|NULL|0|6\n");
  EXPECT_EQ(*store_.get("dead"), std::nullopt);

  // The id exists already, so the insert fails as Storage and does not replace the row.
  auto twice = store_.insert(Note{"live", "w", "", 1, 1, std::nullopt});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().kind(), CoreError::Kind::Storage);
}

}  // namespace
}  // namespace tobri::core::notes
