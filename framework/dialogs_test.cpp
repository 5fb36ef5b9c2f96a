// Dialogs on the headless backend: scripted answers set over the control
// interface meet the dialogs in order, every dialog is listed with its answer,
// answers that do not fit fail the dialog, a dialog shown on the main thread
// inside the loop answers without a deadlock, and messages reach standard
// error; start-up messages without an app.
#include "framework/dialogs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/headless/testing/control_client.h"

namespace tobri::fw {
namespace {

using headless::testing::HeadlessApp;
using ::testing::HasSubstr;

// Standard error goes to a file while it lives; text() reads what came.
class StderrCapture {
 public:
  // The temporary file has no name to clean up and is deleted when it is closed.
  StderrCapture() : file_(std::tmpfile()) {
    // Text buffered before the capture must leave for the real standard error first, or it would
    // end up in the file.
    std::fflush(stderr);
    // Keeps a second descriptor for the real standard error, since the dup2 below makes 2 refer to
    // the file.
    saved_ = ::dup(2);
    ::dup2(::fileno(file_), 2);
  }
  // Descriptor 2 is put back before the file is closed, so later output does not land in the
  // temporary file.
  ~StderrCapture() {
    restore();
    std::fclose(file_);
  }
  // Reading ends the capture: whatever is written afterwards goes to the real standard error
  // again.
  std::string text() {
    restore();
    std::string out;
    // Descriptor 2 shared its file offset with file_, so the writes left the position at the end
    // of the text.
    std::rewind(file_);
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    return out;
  }

 private:
  void restore() {
    // -1 marks a capture that has already ended, so the destructor does nothing more here after
    // text().
    if (saved_ < 0) return;
    // Pushes text still held in the stream into the file while descriptor 2 points there.
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_ = -1;
};

// An empty list is allowed here: the dialog then gets the single button "OK".
MessageDialog message(std::vector<std::string> buttons) {
  return MessageDialog{"Delete the page?", "It has 3 notes.", MessageKind::Warning, std::move(buttons)};
}

// The filter includes "tar.gz", so each use also checks that a dot inside an extension is
// accepted.
FileDialog pick(bool multiple = false) {
  FileDialog dialog;
  dialog.title = "Choose a timer sound";
  dialog.filters = {FileFilter{"Audio", {"mp3", "wav", "tar.gz"}}};
  dialog.multiple = multiple;
  return dialog;
}

TEST(DialogsTest, ScriptedAnswersMeetTheDialogsInOrderAndEveryDialogIsListed) {
  HeadlessApp h;
  h.run_with_client([&](const AppHandle& app) {
    // A list queues one answer per element, in order, hence two pending. The status is asserted
    // because the dialogs below would otherwise get unscripted answers.
    const auto scripted = h.control("POST", "/control/dialogs/answers", Json::array({{{"button", 1}}, {{"cancel", true}}}));
    ASSERT_EQ(scripted.status, 200) << scripted.body;
    EXPECT_EQ(scripted.json(), (Json{{"pending", 2}}));

    EXPECT_EQ(app.dialogs().show_message(message({"Delete", "Keep"})).value(), 1u);
    // A cancel (Escape, the close box) answers the last button.
    EXPECT_EQ(app.dialogs().show_message(message({"Yes", "No", "Later"})).value(), 2u);
    // Nothing scripted: the first button, at once.
    EXPECT_EQ(app.dialogs().show_message(MessageDialog{"Tobri Galdrum couldn't start", "disk full",
                                                       MessageKind::Error, {}})
                  .value(),
              0u);

    const auto listed = h.control("GET", "/control/dialogs").json();
    // The first two dialogs used up both scripted answers, and the third found none.
    EXPECT_EQ(listed["pending"], Json::array());
    ASSERT_EQ(listed["dialogs"].size(), 3u) << listed;
    // Compared by content: the record keeps its own member order.
    EXPECT_EQ(nlohmann::json(listed["dialogs"][0]), nlohmann::json(Json{{"seq", 1},
                                           {"type", "message"},
                                           {"title", "Delete the page?"},
                                           {"message", "It has 3 notes."},
                                           {"kind", "warning"},
                                           {"buttons", {"Delete", "Keep"}},
                                           {"answer", {{"button", 1}}},
                                           {"scripted", true}}));
    // The cancel is recorded as the button it stood for, index 2 of three, and not as a cancel.
    // File dialogs record it differently.
    EXPECT_EQ(listed["dialogs"][1]["answer"], (Json{{"button", 2}}));
    EXPECT_EQ(listed["dialogs"][2]["kind"], "error");
    // The dialog was passed without buttons. AppCore added the label, so the backend lists it like
    // one the caller had given.
    EXPECT_EQ(listed["dialogs"][2]["buttons"], Json::array({"OK"}));
    EXPECT_EQ(listed["dialogs"][2]["answer"], (Json{{"button", 0}}));
    EXPECT_EQ(listed["dialogs"][2]["scripted"], false);
  });
}

TEST(DialogsTest, AFileDialogAnswersTheScriptedPathsOrIsCancelled) {
  HeadlessApp h;
  h.run_with_client([&](const AppHandle& app) {
    // A single object queues one answer, so these three posts line up with the first three dialogs
    // below.
    ASSERT_EQ(h.control("POST", "/control/dialogs/answers", {{"files", {"/home/u/bell.mp3"}}}).status, 200);
    ASSERT_EQ(h.control("POST", "/control/dialogs/answers", {{"files", {"/a/one.txt", "/b/two.txt"}}}).status, 200);
    ASSERT_EQ(h.control("POST", "/control/dialogs/answers", {{"cancel", true}}).status, 200);

    auto single = pick();
    single.parent = "main";  // no such window yet: shown without an owner
    const auto one = app.dialogs().pick_files(single);
    ASSERT_TRUE(one) << one.error().message;
    // Comparing whole optionals also fails on a cancel, so no separate has_value() check is
    // needed.
    EXPECT_EQ(one.value(), PickedPaths(std::vector<std::filesystem::path>{"/home/u/bell.mp3"}));

    // Now the label names a real window, so AppCore keeps the parent it dropped for the first
    // dialog.
    ASSERT_TRUE(app.create_window(WindowOptions{"main", "index.html"}));
    auto several = pick(true);
    several.parent = "main";
    const auto two = app.dialogs().pick_files(several);
    ASSERT_TRUE(two) << two.error().message;
    EXPECT_EQ(two.value(), PickedPaths(std::vector<std::filesystem::path>{"/a/one.txt", "/b/two.txt"}));

    const auto cancelled = app.dialogs().pick_files(pick());
    ASSERT_TRUE(cancelled);
    // A cancel is a success holding no list, which is why the result and the optional are tested
    // separately.
    EXPECT_FALSE(cancelled->has_value());
    // Nothing scripted: cancelled as well.
    const auto unscripted = app.dialogs().pick_files(pick());
    ASSERT_TRUE(unscripted);
    EXPECT_FALSE(unscripted->has_value());

    const auto listed = h.control("GET", "/control/dialogs").json()["dialogs"];
    ASSERT_EQ(listed.size(), 4u) << listed;
    // Compared by content: the record keeps its own member order.
    EXPECT_EQ(nlohmann::json(listed[0]), nlohmann::json(Json{{"seq", 1},
                               {"type", "files"},
                               {"title", "Choose a timer sound"},
                               {"filters", {{{"name", "Audio"}, {"extensions", {"mp3", "wav", "tar.gz"}}}}},
                               {"multiple", false},
                               {"directory", false},
                               {"parent", nullptr},
                               {"answer", {{"files", {"/home/u/bell.mp3"}}}},
                               {"scripted", true}}));
    // The first dialog named the same label but lists null above, because the window did not exist
    // at that time.
    EXPECT_EQ(listed[1]["parent"], "main");
    EXPECT_EQ(listed[2]["answer"], (Json{{"cancel", true}}));
    EXPECT_EQ(listed[3]["answer"], (Json{{"cancel", true}}));
    EXPECT_EQ(listed[3]["scripted"], false);
  });
}

TEST(DialogsTest, AnAnswerThatDoesNotFitTheDialogFailsIt) {
  HeadlessApp h;
  h.run_with_client([&](const AppHandle& app) {
    // Each case pairs a well-formed answer with a dialog it cannot fit: an index past the last of
    // two buttons, paths for a message, a button for a file dialog, and two paths for a single
    // pick.
    const struct {
      Json answer;
      std::function<bool()> shown_and_failed;
    } cases[] = {
        {{{"button", 2}}, [&] { return !app.dialogs().show_message(message({"Delete", "Keep"})); }},
        {{{"files", {"/x"}}}, [&] { return !app.dialogs().show_message(message({})); }},
        {{{"button", 0}}, [&] { return !app.dialogs().pick_files(pick()); }},
        {{{"files", {"/x", "/y"}}}, [&] { return !app.dialogs().pick_files(pick(false)); }},
    };
    // The post succeeds each time, because an answer is held against a dialog only when that
    // dialog is shown. Posting one per turn keeps each answer with its own dialog.
    for (const auto& c : cases) {
      ASSERT_EQ(h.control("POST", "/control/dialogs/answers", c.answer).status, 200);
      EXPECT_TRUE(c.shown_and_failed()) << c.answer;
    }
    const auto listed = h.control("GET", "/control/dialogs").json()["dialogs"];
    ASSERT_EQ(listed.size(), 4u);
    // This wording is the backend's own. The range check in AppCore would have said "the dialog
    // answered button 2 of 2".
    EXPECT_EQ(listed[0]["answer"]["error"],
              "the scripted answer {\"button\":2} does not fit a dialog with 2 button(s)");
    for (const auto& entry : listed) EXPECT_TRUE(entry["answer"].contains("error")) << entry;
  });
}

TEST(DialogsTest, AnswersThatAreNoAnswerAreRefusedAndNothingIsQueued) {
  HeadlessApp h;
  h.run_with_client([&](const AppHandle&) {
    // Each body breaks one rule: no answer at all, a negative or textual index, an empty list, a
    // relative path, a path that is no text, a cancel that is false, and two answers in one
    // object.
    const Json bad[] = {
        Json::object(),
        {{"button", -1}},
        {{"button", "1"}},
        {{"files", Json::array()}},
        {{"files", {"relative/x.mp3"}}},
        {{"files", {1}}},
        {{"cancel", false}},
        {{"button", 1}, {"cancel", true}},
        Json::array({{{"button", 0}}, {{"nope", 1}}}),  // one bad answer refuses the list
    };
    for (const auto& body : bad) {
      const auto answer = h.control("POST", "/control/dialogs/answers", body);
      EXPECT_EQ(answer.status, 400) << body;
      EXPECT_TRUE(answer.json().contains("error")) << answer.body;
    }
    EXPECT_EQ(h.control("POST", "/control/dialogs/answers").status, 400);  // no body
    // The last list began with a valid {"button": 0}. That it is not pending shows that a list is
    // taken whole or not at all.
    EXPECT_EQ(h.control("GET", "/control/dialogs").json(), (Json{{"dialogs", Json::array()}, {"pending", Json::array()}}));
  });
}

TEST(DialogsTest, IllFormedDialogsAreRefusedBeforeAnythingIsShown) {
  HeadlessApp h;
  h.run_with_client([&](const AppHandle& app) {
    // The empty label comes second, so every label has to be checked and not just the first.
    EXPECT_FALSE(app.dialogs().show_message(message({"OK", ""})));
    // Each list has a single defect. In the third, a good extension precedes the empty one, so the
    // check must go on past the first.
    const std::vector<FileFilter> bad_filters[] = {
        {FileFilter{"", {"mp3"}}},
        {FileFilter{"Audio", {}}},
        {FileFilter{"Audio", {"mp3", ""}}},
        {FileFilter{"Audio", {".mp3"}}},
        {FileFilter{"Audio", {"*"}}},
        {FileFilter{"Audio", {"a/b"}}},
        {FileFilter{"Audio", {"m p3"}}},
        {FileFilter{"Audio", {"mp[3]"}}},
    };
    for (const auto& filters : bad_filters) {
      auto dialog = pick();
      dialog.filters = filters;
      const auto picked = app.dialogs().pick_files(dialog);
      // The name and extensions are printed because the loop would otherwise not tell which list
      // was accepted.
      EXPECT_FALSE(picked) << filters.front().name << " " << ::testing::PrintToString(filters.front().extensions);
    }
    // The backend lists each dialog it is given, so an empty list shows that all of them were
    // refused before reaching it.
    EXPECT_EQ(h.control("GET", "/control/dialogs").json()["dialogs"], Json::array());
  });
}

TEST(DialogsTest, AMessageShownOnTheMainThreadInsideTheLoopAnswersWithoutADeadlock) {
  HeadlessApp h;
  h.run_with_client([&](const AppHandle& app) {
    ASSERT_EQ(h.control("POST", "/control/dialogs/answers", {{"button", 1}}).status, 200);
    // The task on the main thread refers to this local promise. Waiting on the future below keeps
    // it alive until the task has set it.
    std::promise<std::pair<bool, Result<std::size_t>>> shown;
    auto answer = shown.get_future();
    // show_message is called from the main thread itself here. If it queued its work and waited,
    // it would wait for a turn that the same thread could not give it.
    ASSERT_TRUE(app.run_on_main([&shown, app] {
      const bool on_main = app.on_main_thread();
      shown.set_value({on_main, app.dialogs().show_message(message({"Delete", "Keep"}))});
    }));
    // Besides the answer, the pair tells whether the task really ran on the main thread. Without
    // that the test could pass without covering the inline path.
    auto [on_main, result] = answer.get();
    EXPECT_TRUE(on_main);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(*result, 1u);

    // And a file dialog the same way.
    std::promise<Result<PickedPaths>> picked;
    auto picked_answer = picked.get_future();
    ASSERT_TRUE(app.run_on_main([&picked, app] { picked.set_value(app.dialogs().pick_files(pick())); }));
    const auto paths = picked_answer.get();
    ASSERT_TRUE(paths);
    // The one scripted answer went to the message above, so this dialog finds none and counts as
    // cancelled.
    EXPECT_FALSE(paths->has_value());
  });
}

TEST(DialogsTest, AMessageGoesToStandardErrorAsTitleBlankLineAndMessage) {
  HeadlessApp h;
  // Declared outside the callback so that the text can be checked once the loop has ended.
  std::string written;
  h.run_with_client([&](const AppHandle& app) {
    StderrCapture capture;
    ASSERT_TRUE(app.dialogs().show_message(
        MessageDialog{"Tobri Galdrum couldn't start", "Tobri Galdrum couldn't open its data.\n\ndisk full",
                      MessageKind::Error, {}}));
    written = capture.text();
  });
  // Looks for the message within the text, so other output written during the capture does not
  // fail the test. The message's own blank line must survive as well.
  EXPECT_THAT(written, HasSubstr("Tobri Galdrum couldn't start\n\nTobri Galdrum couldn't open its data.\n\ndisk full\n"));
}

TEST(DialogsTest, AfterTheLoopHasEndedADialogFromAnotherThreadFails) {
  HeadlessApp h;
  // The empty callback lets the loop run and end before the handle is used.
  EXPECT_EQ(h.run_with_client([](const AppHandle&) {}), 0);
  const auto app = h.handle();
  // The async policy forces a real second thread, and get() waits for it. Both dialogs are
  // well-formed, so the failure can only come from the ended loop and not from a refused argument.
  std::async(std::launch::async, [app] {
    const auto answer = app.dialogs().show_message(message({}));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, ErrorCode::EventLoopClosed);
    const auto picked = app.dialogs().pick_files(pick());
    ASSERT_FALSE(picked);
    EXPECT_EQ(picked.error().code, ErrorCode::EventLoopClosed);
  }).get();
}

TEST(StartupMessageTest, WithoutAPresenterTheMessageGoesToStandardError) {
  StderrCapture capture;
  EXPECT_TRUE(show_startup_message("Tobri Galdrum couldn't start", "no display"));
  // Exact equality works here: no app is running, and the message is all that gets written.
  EXPECT_EQ(capture.text(), "Tobri Galdrum couldn't start\n\nno display\n");
}

TEST(StartupMessageTest, APresenterShowsTheMessageAndItsFailureFallsBackToStandardError) {
  std::vector<std::string> presented;
  // The presenter reads this by reference, so flipping it later makes the same presenter fail.
  bool refuse = false;
  set_startup_message_presenter([&](const std::string& title, const std::string& text) -> Status {
    presented.push_back(title + "|" + text);
    if (refuse) return fail(ErrorCode::Unsupported, "no display");
    return Ok{};
  });
  {
    StderrCapture capture;
    EXPECT_TRUE(show_startup_message("T", "shown"));
    // A message the presenter has shown must not appear on standard error a second time.
    EXPECT_EQ(capture.text(), "");
  }
  {
    refuse = true;
    StderrCapture capture;
    const auto shown = show_startup_message("T", "refused");
    ASSERT_FALSE(shown);
    // The presenter's own error comes back to the caller although the fallback did write the text.
    EXPECT_EQ(shown.error().message, "no display");
    EXPECT_EQ(capture.text(), "T\n\nrefused\n");
  }
  // The presenter is global and refers to locals of this test, so it must be gone before they are.
  set_startup_message_presenter(nullptr);
  // The refused message appears once: the presenter is asked first and is not tried again after
  // its failure.
  EXPECT_EQ(presented, (std::vector<std::string>{"T|shown", "T|refused"}));
}

}  // namespace
}  // namespace tobri::fw
