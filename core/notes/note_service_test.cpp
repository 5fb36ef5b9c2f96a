// The notes service on a real database: the lifecycle of pages (current,
// blank new page, archive, restore, delete and undelete), the search and the
// size limit.
#include "core/notes/note_service.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/board/sqlite_widget_store.h"
#include "core/board/testing/board_db.h"
#include "core/notes/sqlite_note_store.h"

namespace tobri::core::notes {
namespace {

using board::testing::BoardDb;

// Runs NoteService against a real SQLite store, with a clock the tests set by hand so that
// timestamps can be compared exactly. The archived helper takes a page through the service's own
// calls, from current to filed away, and listed reduces a search result to its bodies in order.
// Tests check the service's answers first, then look beneath it through store_ or plain SQL for
// rows the service does not show, such as deleted ones.
class NoteServiceTest : public ::testing::Test {
 protected:
  // "t" is a tasks widget, there to show that a widget of the wrong kind is refused.
  void SetUp() override {
    db_.widget("w", "notes", 0, 0, 0, 6, 3);
    db_.widget("t", "tasks", 0, 6, 0, 6, 6);
  }
  // Fills the current page with body, files it away at time `at` and answers it.
  Note archived(const std::string& body, int64_t at) {
    db_.clock().set(at);
    // From the second call on, this is the blank page the previous call left behind, so created_at
    // lags: archived("a", 100) then archived("b", 200) gives b a created_at of 100 and an
    // archived_at of 200. The body must not be blank, or new_note_page would not file the page
    // away.
    const Note page = *service_.get_current_note("w");
    EXPECT_TRUE(service_.save_note(page.id, body));
    EXPECT_TRUE(service_.new_note_page("w"));
    return *store_->get(page.id).value();
  }
  // A failed listing is reported as a test failure and read as an empty list, so the test goes on.
  std::vector<std::string> listed(const std::string& search) {
    auto pages = service_.list_note_pages("w", search);
    EXPECT_TRUE(pages) << pages.error().debug();
    std::vector<std::string> bodies;
    if (pages) {
      for (const Note& n : *pages) bodies.push_back(n.body);
    }
    return bodies;
  }

  // Must stay first: members are initialized in declaration order, and both store_ and service_
  // are built from db_.
  BoardDb db_;
  std::shared_ptr<SqliteNoteStore> store_ = std::make_shared<SqliteNoteStore>(db_.store);
  NoteService service_{store_, std::make_shared<board::SqliteWidgetStore>(db_.store), db_.clock_ptr()};
};

TEST_F(NoteServiceTest, TheFirstReadMakesOneEmptyCurrentPage) {
  auto first = service_.get_current_note("w");
  ASSERT_TRUE(first) << first.error().debug();
  EXPECT_EQ(*first, (Note{first->id, "w", "", BoardDb::kStart, BoardDb::kStart, std::nullopt}));
  EXPECT_EQ(first->id.size(), 26u);
  // With the clock moved on, equality with the first answer shows that the second read wrote
  // nothing, not even updated_at.
  db_.clock().advance(10);
  EXPECT_EQ(*service_.get_current_note("w"), *first);
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM notes"), 1);
}

TEST_F(NoteServiceTest, ConcurrentFirstReadsMakeOnePage) {
  db_.widget("w2", "notes", 1, 0, 0, 6, 3);
  std::vector<std::thread> readers;
  for (int i = 0; i < 8; ++i) {
    // Odd numbers read "w" and even ones "w2", so four threads compete for each widget's first
    // page. Two rows in the end means one page per widget.
    readers.emplace_back([this, i] { EXPECT_TRUE(service_.get_current_note(i % 2 ? "w" : "w2")); });
  }
  for (auto& r : readers) r.join();
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM notes"), 2);
}

TEST_F(NoteServiceTest, ANewPageFilesAwayOnlyAPageWithText) {
  const Note blank = *service_.get_current_note("w");
  // A body of spaces, tabs and line breaks still counts as blank, so the next call answers the
  // same page.
  ASSERT_TRUE(service_.save_note(blank.id, "  \n\t\r\n "));
  auto same = service_.new_note_page("w");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->id, blank.id);
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM notes"), 1);

  ASSERT_TRUE(service_.save_note(blank.id, "milk"));
  db_.clock().set(9000);
  auto fresh = service_.new_note_page("w");
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->id, blank.id);
  EXPECT_EQ(fresh->body, "");
  EXPECT_EQ(fresh->archived_at, std::nullopt);
  // Filing away stamps both columns with the one clock reading, 9000.
  EXPECT_EQ(db_.dump("SELECT archived_at, updated_at FROM notes WHERE id = '" + blank.id + "'"), "9000|9000\n");
}

TEST_F(NoteServiceTest, TheSearchKeepsPagesHoldingEveryWordNewestFirst) {
  archived("Buttermilk and EGGS", 100);
  archived("milk", 200);
  archived("eggs and MILK", 300);
  archived("ǅungla", 400);
  // This page holds both words but is current, so none of the listings below may show it.
  ASSERT_TRUE(service_.save_note(service_.get_current_note("w")->id, "milk eggs (current)"));

  EXPECT_EQ(listed("MILK  eggs"), (std::vector<std::string>{"eggs and MILK", "Buttermilk and EGGS"}));
  EXPECT_EQ(listed("Milk EGGS"), (std::vector<std::string>{"eggs and MILK", "Buttermilk and EGGS"}));
  // A search of only spaces has no words, and then every archived page matches, newest first.
  EXPECT_EQ(listed("   "), (std::vector<std::string>{"ǅungla", "eggs and MILK", "milk", "Buttermilk and EGGS"}));
  // The page has the title-case letter and the search the upper-case one; both lower-case to the
  // same character.
  EXPECT_EQ(listed("ǄUNGLA"), (std::vector<std::string>{"ǅungla"}));
  EXPECT_EQ(listed("cheese"), std::vector<std::string>{});
}

TEST_F(NoteServiceTest, AListingHoldsTheFiveHundredMostRecentlyArchived) {
  std::string values;
  for (int i = 0; i < 600; ++i) {
    const std::string n = std::to_string(i);
    // Page i is archived at time i and every body contains "page", so all 600 match the search.
    // The newest 500 have archived_at 599 down to 100; those from 0 to 99 are cut off.
    values += std::string(i ? "," : "") + "('p" + n + "', 'w', 'page " + n + "', 1, 1, " + n + ")";
  }
  db_.exec("INSERT INTO notes (id, widget_id, body, created_at, updated_at, archived_at) VALUES " + values);
  auto pages = service_.list_note_pages("w", "page");
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 500u);
  EXPECT_EQ(pages->front().archived_at, 599);
  EXPECT_EQ(pages->back().archived_at, 100);
}

TEST_F(NoteServiceTest, SavingIsBoundedAndWorksOnArchivedPages) {
  const Note old = archived("old", 100);
  const Note current = *service_.get_current_note("w");

  // Exactly 1,048,576 bytes, which still passes; one "y" more is refused.
  const std::string limit(MAX_NOTE_BYTES, 'x');
  db_.clock().set(500);
  auto saved = service_.save_note(current.id, limit);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->body.size(), MAX_NOTE_BYTES);
  EXPECT_EQ(saved->updated_at, 500);

  auto over = service_.save_note(current.id, limit + "y");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().display(), "note cannot exceed 1048576 bytes");
  EXPECT_EQ(over.error().kind(), CoreError::Kind::InvalidInput);
  // The refused save left the stored body as it was.
  EXPECT_EQ(store_->get(current.id)->value().body, limit);
  // The size is checked before anything is read.
  EXPECT_EQ(service_.save_note("nope", limit + "y").error().display(), "note cannot exceed 1048576 bytes");

  auto edited = service_.save_note(old.id, "older");
  ASSERT_TRUE(edited);
  // Saving changes body and updated_at only, so an edited archived page keeps its place in the
  // history.
  EXPECT_EQ(edited->archived_at, 100);
  EXPECT_EQ(edited->body, "older");

  ASSERT_TRUE(service_.delete_note_page(old.id));
  // A deleted page can't be saved, because the update matches live rows only.
  EXPECT_EQ(service_.save_note(old.id, "x").error().display(), "note " + old.id + " not found");
}

TEST_F(NoteServiceTest, DeletingAndUndeletingArchivedPages) {
  const Note a = archived("a", 100);
  const Note b = archived("b", 200);
  const Note current = *service_.get_current_note("w");

  auto refused = service_.delete_note_page(current.id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "the current page can't be deleted");
  EXPECT_EQ(refused.error().kind(), CoreError::Kind::InvalidState);

  ASSERT_TRUE(service_.delete_note_page(a.id));
  EXPECT_EQ(listed(""), std::vector<std::string>{"b"});
  // Deleting twice fails the second time: a deleted page is no longer found by its id.
  EXPECT_EQ(service_.delete_note_page(a.id).error().display(), "note " + a.id + " not found");

  db_.clock().set(700);
  auto back = service_.undelete_note_page(a.id);
  ASSERT_TRUE(back);
  // The archive time survived the deletion, so the page returns to its old place, behind the one
  // archived at 200.
  EXPECT_EQ(back->archived_at, 100);
  EXPECT_EQ(listed(""), (std::vector<std::string>{"b", "a"}));

  // A page that is not deleted comes back with only a new updated_at.
  db_.clock().set(800);
  auto live = service_.undelete_note_page(b.id);
  ASSERT_TRUE(live);
  EXPECT_EQ(*live, (Note{b.id, "w", "b", b.created_at, 800, 200}));
  EXPECT_EQ(service_.undelete_note_page("nope").error().display(), "note nope not found");
}

TEST_F(NoteServiceTest, RestoringAnArchivedPage) {
  const Note a = archived("a", 100);
  const Note b = archived("b", 200);

  // The current page is blank: it is dropped.
  const Note blank = *service_.get_current_note("w");
  // Restoring at 300 sets updated_at to 300 and clears archived_at, while created_at stays.
  db_.clock().set(300);
  auto restored = service_.restore_note_page(a.id);
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, (Note{a.id, "w", "a", a.created_at, 300, std::nullopt}));
  // Asked in SQL because the store's get no longer answers a deleted page.
  EXPECT_EQ(db_.count("SELECT deleted FROM notes WHERE id = '" + blank.id + "'"), 1);
  EXPECT_EQ(service_.get_current_note("w")->id, a.id);

  // The current page has text: it is filed away first and leads the history.
  db_.clock().set(400);
  ASSERT_TRUE(service_.restore_note_page(b.id));
  // Page b has left the history and the blank page was deleted, not filed away, so only a remains.
  EXPECT_EQ(listed(""), std::vector<std::string>{"a"});
  EXPECT_EQ(store_->get(a.id)->value().archived_at, 400);
  EXPECT_EQ(service_.get_current_note("w")->id, b.id);

  // A current page is answered unchanged.
  const Note current = *service_.get_current_note("w");
  db_.clock().set(500);
  // The clock stands at 500, yet the answer equals the earlier read: a page that is already
  // current is returned before any write.
  EXPECT_EQ(*service_.restore_note_page(b.id), current);
  EXPECT_EQ(service_.restore_note_page("nope").error().display(), "note nope not found");
}

TEST_F(NoteServiceTest, OnlyANotesWidgetHasPages) {
  for (const char* widget : {"t", "missing"}) {
    const std::string message = std::string("widget ") + widget + " not found";
    EXPECT_EQ(service_.get_current_note(widget).error().display(), message);
    EXPECT_EQ(service_.new_note_page(widget).error().display(), message);
    EXPECT_EQ(service_.list_note_pages(widget, "").error().display(), message);
  }
  // The widget check comes before the page is made, so refused calls leave no rows.
  EXPECT_EQ(db_.count("SELECT COUNT(*) FROM notes"), 0);
}

}  // namespace
}  // namespace tobri::core::notes
