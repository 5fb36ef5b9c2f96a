// The note commands on a built application: the page lifecycle as the page
// sees it, the size limit, the search, refusals with their kinds, and the
// wire form byte for byte.
#include "core/json/write.h"
#include "desktop/notes/notes.h"

#include <gtest/gtest.h>

#include "desktop/testing/board_app.h"

namespace tobri::desktop {
namespace {

class NoteCommands : public testing::BoardApp {
 protected:
  void SetUp() override {
    // The base set-up goes first, since widget_of looks the widget up on the board it builds.
    BoardApp::SetUp();
    widget_ = widget_of("notes");
  }
  std::string widget_;
};

// One story in order: each step relies on the pages and the clock the earlier ones left behind.
TEST_F(NoteCommands, ThePageLifecycle) {
  const Json first = ok("notes_get", {{"widgetId", widget_}});
  // The id is generated, so it is taken from the answer itself; the other fields are fixed. Both
  // times are kStart because the clock hasn't moved.
  EXPECT_EQ(first, (Json{{"id", first["id"]}, {"widgetId", widget_}, {"body", ""}, {"createdAt", kStart},
                         {"updatedAt", kStart}, {"archivedAt", nullptr}}));
  // A second get must find the same page, not make another.
  EXPECT_EQ(ok("notes_get", {{"widgetId", widget_}}), first);
  const std::string id = first["id"];

  // A blank page is not filed away.
  EXPECT_EQ(ok("notes_new_page", {{"widgetId", widget_}})["id"], id);

  // Each step gets its own time, so a stamp shows which step set it: the save +10, the filing away
  // +20.
  clock_->set(kStart + 10);
  EXPECT_EQ(ok("notes_save", {{"id", id}, {"body", "Buttermilk and EGGS"}})["updatedAt"], kStart + 10);
  clock_->set(kStart + 20);
  const Json fresh = ok("notes_new_page", {{"widgetId", widget_}});
  EXPECT_NE(fresh["id"], id);
  EXPECT_EQ(fresh["body"], "");

  // Matches "Buttermilk and EGGS": case is ignored, a word may match inside a longer one, and the
  // double space adds no empty term.
  const Json found = ok("notes_list_pages", {{"widgetId", widget_}, {"query", "MILK  eggs"}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["archivedAt"], kStart + 20);
  EXPECT_EQ(ok("notes_list_pages", {{"widgetId", widget_}, {"query", "cheese"}}), Json::array());

  EXPECT_EQ(refused("notes_delete", {{"id", fresh["id"]}}),
            error("invalidState", "the current page can't be deleted"));
  EXPECT_EQ(ok("notes_delete", {{"id", id}}), Json(nullptr));
  // The blank current page still exists, yet the list is empty: the history leaves the current
  // page out.
  EXPECT_EQ(ok("notes_list_pages", {{"widgetId", widget_}, {"query", ""}}), Json::array());
  // Still +20, the time of filing, so undeleting neither restamps the page nor makes it current.
  EXPECT_EQ(ok("notes_undelete", {{"id", id}})["archivedAt"], kStart + 20);

  // Restoring over a blank current page drops that page.
  const Json restored = ok("notes_restore", {{"id", id}});
  EXPECT_EQ(restored["archivedAt"], nullptr);
  EXPECT_EQ(ok("notes_get", {{"widgetId", widget_}})["id"], id);
  // The dropped page is really gone: a save to its id finds nothing.
  EXPECT_EQ(refused("notes_save", {{"id", fresh["id"]}, {"body", "x"}}),
            error("notFound", "note " + fresh["id"].get<std::string>() + " not found"));
}

TEST_F(NoteCommands, ABodyOverOneMebibyteIsRefused) {
  const std::string id = ok("notes_get", {{"widgetId", widget_}})["id"];
  // The limit is 1024 * 1024 = 1048576 bytes. One byte more is refused and the exact size passes,
  // which pins the comparison from both sides.
  EXPECT_EQ(refused("notes_save", {{"id", id}, {"body", std::string(1048577, 'x')}}),
            error("invalidInput", "note cannot exceed 1048576 bytes"));
  EXPECT_EQ(ok("notes_save", {{"id", id}, {"body", std::string(1048576, 'x')}})["body"].get<std::string>().size(),
            1048576u);
}

TEST_F(NoteCommands, OnlyANotesWidgetHasPages) {
  // This widget exists on the board, but as it isn't a notes widget the answer is the same as for
  // an unknown id.
  const std::string tasks = widget_of("tasks");
  for (const char* command : {"notes_get", "notes_new_page"}) {
    EXPECT_EQ(refused(command, {{"widgetId", tasks}}), error("notFound", "widget " + tasks + " not found"));
  }
  EXPECT_EQ(refused("notes_list_pages", {{"widgetId", tasks}, {"query", ""}}),
            error("notFound", "widget " + tasks + " not found"));
  // A missing argument is answered with a plain string instead of an error with a kind, so the raw
  // answer is checked here.
  auto answer = call("notes_list_pages", {{"widgetId", widget_}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, Json("invalid args `query` for command `notes_list_pages`: command notes_list_pages "
                               "missing required key query"));
}

TEST_F(NoteCommands, TheWireFormKeepsItsKeyOrder) {
  // The body holds a line break, quotes and a non-ASCII sign: the first two must come out escaped,
  // the sign as it is.
  const core::notes::Note page{"01N", "w1", "line\nand \"quote\" ✓", 5, 6, std::nullopt};
  EXPECT_EQ(json::write(note_json(page)),
            R"({"id":"01N","widgetId":"w1","body":"line\nand \"quote\" ✓","createdAt":5,"updatedAt":6,)"
            R"("archivedAt":null})");
  core::notes::Note filed = page;
  filed.archived_at = 7;
  // A filed page next to an open one shows archivedAt both as a number and as null, and that rows
  // keep the order given.
  const core::notes::Note two[] = {filed, page};
  EXPECT_EQ(json::write(notes_json(two)),
            R"([{"id":"01N","widgetId":"w1","body":"line\nand \"quote\" ✓","createdAt":5,"updatedAt":6,)"
            R"("archivedAt":7},{"id":"01N","widgetId":"w1","body":"line\nand \"quote\" ✓","createdAt":5,)"
            R"("updatedAt":6,"archivedAt":null}])");
  EXPECT_EQ(json::write(notes_json({})), "[]");
}

}  // namespace
}  // namespace tobri::desktop
