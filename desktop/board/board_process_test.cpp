// The board, task and note commands over the headless bridge of the real
// binary, started fresh with its own folders: what a page sees.
#include <signal.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop/testing/page_calls.h"
#include "desktop/testing/process.h"

namespace tobri::desktop {
namespace {

using namespace testing;
using nlohmann::json;

// Each test gets an app of its own, so a widget added or removed in one test is never seen by
// another.
class BoardOverTheBridge : public ::testing::Test {
 protected:
  json value(const std::string& cmd, const json& args = json::object()) { return page_.value(cmd, args); }
  json error(const std::string& cmd, const json& args) { return page_.error(cmd, args); }
  // Takes the first widget of that kind in list order. With no match the failure is recorded but
  // the test runs on, and the caller goes on with an empty id.
  std::string id_of(const json& board, const std::string& kind) {
    for (const json& w : board) {
      if (w["kind"] == kind) return w["id"];
    }
    ADD_FAILURE() << "no " << kind << " widget in " << board.dump();
    return "";
  }

  // Must stay above page_, which is built from it: members are constructed in this order and
  // destroyed in reverse, so the calls never outlive the app.
  RunningApp app_;
  PageCalls page_{app_};
};

TEST_F(BoardOverTheBridge, AFreshAppServesTheDefaultBoardAndItsRules) {
  const json board = value("widgets_list");
  ASSERT_EQ(board.size(), 3u) << board.dump();
  EXPECT_EQ(board[0]["kind"], "tasks");
  EXPECT_EQ(board[1]["kind"], "timer");
  EXPECT_EQ(board[2]["kind"], "notes");
  for (const json& w : board) {
    EXPECT_EQ(w["page"], 0);
    EXPECT_FALSE(w.contains("pluginId"));
    EXPECT_FALSE(w.contains("pin"));
  }

  // The default widgets leave page 0 without a free cell, so a widget added without a page goes to
  // the first cell of page 1.
  const json media = value("widgets_add", {{"kind", "media"}});
  EXPECT_EQ(media["page"], 1);
  EXPECT_EQ(media["col"], 0);
  EXPECT_EQ(media["row"], 0);
  EXPECT_EQ(media["w"], 6);
  EXPECT_EQ(media["h"], 3);

  // Column 10 plus width 3 ends at 13, one past the 12 columns. The 3×2 size is the smallest that
  // notes may have, so only the edge of the board can refuse it.
  EXPECT_EQ(error("widgets_set_layout",
                  {{"id", id_of(board, "notes")}, {"rect", {{"col", 10}, {"row", 0}, {"w", 3}, {"h", 2}}}}),
            (json{{"kind", "invalidInput"}, {"message", "a widget must stay inside the 12×6 board"}}));

  const std::string tasks = id_of(board, "tasks");
  // Spaces, tab and newline around the title are cut off; the space between the words stays.
  const json task = value("tasks_create", {{"widgetId", tasks}, {"title", "  Buy milk\t\n"}, {"day", "2024-05-01"}});
  EXPECT_EQ(task["title"], "Buy milk");
  // 501 characters, one past the limit.
  EXPECT_EQ(error("tasks_create", {{"widgetId", tasks}, {"title", std::string(501, 'a')}, {"day", "2024-05-01"}}),
            (json{{"kind", "invalidInput"}, {"message", "task title cannot exceed 500 characters"}}));

  const json page = value("notes_get", {{"widgetId", id_of(board, "notes")}});
  // 1048577 is 1024 × 1024 + 1, one byte past the limit.
  EXPECT_EQ(error("notes_save", {{"id", page["id"]}, {"body", std::string(1048577, 'n')}}),
            (json{{"kind", "invalidInput"}, {"message", "note cannot exceed 1048576 bytes"}}));
}

TEST_F(BoardOverTheBridge, RemovingAWidgetClosesItsPinnedWindow) {
  const std::string id = value("widgets_add", {{"kind", "timer"}})["id"];
  // The label must be "pin-" and the widget's id, as widgets_remove builds it to find the window,
  // and the window must be open before the removal, which looks it up then.
  app_.open_window("pin-" + id);

  EXPECT_EQ(value("widgets_remove", {{"id", id}}), json(nullptr));

  const json destroyed = app_.control("GET", "/control/destroyed").json();
  EXPECT_EQ(destroyed["labels"], json::array({"pin-" + id})) << destroyed.dump();
  // A widget without a window is removed all the same.
  const std::string other = value("widgets_add", {{"kind", "timer"}})["id"];
  EXPECT_EQ(value("widgets_remove", {{"id", other}}), json(nullptr));
  // The second removal fails in the service, before any window is looked up.
  EXPECT_EQ(error("widgets_remove", {{"id", other}}),
            (json{{"kind", "notFound"}, {"message", "widget " + other + " not found"}}));
}

}  // namespace
}  // namespace tobri::desktop
